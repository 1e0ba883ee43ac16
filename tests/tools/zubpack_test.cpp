// The zubpack command: files in, a pack that the machine reads out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dos/game_pack.h"
#include "tests/support/test_host.h"

namespace {

// What the machine finds in the opened pack under a name, or "<none>".
std::string Found(const char* name) {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    if (!GamePackFind(name, &data, &size)) {
        // A marker of its own keeps a missing entry apart from an empty one, which comes back as
        // "".
        return "<none>";
    }
    return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
}

// The command-line tool: files in, a pack out; on a bad name no pack is left behind.
TEST(ZubPack, CommandLineWritesThePackOrNothing) {
    std::string folder = TestTempFolder("zubpack");
    TestWriteFile(folder + "/zub.exe", "MZ demo");
    TestWriteFile(folder + "/hiscore.dat", "000100");
    std::string out = folder + "/out.p2pk";
    // The tool takes the output path first and the input files after it.
    std::string command = std::string(ZUBPACK_PATH) + " " + out + " " + folder + "/zub.exe " +
                          folder + "/hiscore.dat";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string pack = TestReadFile(out);
    ASSERT_EQ(GamePackOpen(reinterpret_cast<const uint8_t*>(pack.data()), pack.size()), 1);
    EXPECT_EQ(Found("ZUB.EXE"), "MZ demo");
    EXPECT_EQ(Found("HISCORE.DAT"), "000100");

    // This name has 19 characters, over the limit of 15, so the tool must exit with a nonzero
    // status.
    TestWriteFile(folder + "/a_name_too_long.dat", "x");
    std::string bad = folder + "/bad.p2pk";
    command =
        std::string(ZUBPACK_PATH) + " " + bad + " " + folder + "/a_name_too_long.dat 2>/dev/null";
    EXPECT_NE(std::system(command.c_str()), 0);
    // TestReadFile gives "" for a file that does not exist, so these two checks cover the pack and
    // the .tmp name beside it.
    EXPECT_EQ(TestReadFile(bad), "");
    EXPECT_EQ(TestReadFile(bad + ".tmp"), "");
    // An input file that does not exist must fail the run too.
    command = std::string(ZUBPACK_PATH) + " " + bad + " " + folder + "/missing.dat 2>/dev/null";
    EXPECT_NE(std::system(command.c_str()), 0);
    TestRemoveFolder(folder);
}

} // namespace
