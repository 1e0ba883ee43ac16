/*
 * Checks the pack writer against the loader that has to read its output: packs are built in memory
 * with GamePackBuild or by the command-line tool, opened with GamePackOpen and searched by name
 * through Found. The limits are tried from both sides, with 15 and 16 character names and with 256
 * and 257 entries. Refused input must give a message and leave no pack behind.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dos/loader.h"
#include "pack_writer.h"
#include "tests/support/test_host.h"

namespace {

// Copies the characters without a terminating zero, so an entry's size equals the text's length
// and "" gives an empty entry.
std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// "F0", "F1", ...: the names of a pack of many entries. Built by appending, since GCC 12 at -O3
// warns falsely (-Wrestrict) about "F" + a std::string.
std::string NumberedName(int number) {
    std::string name = "F";
    name += std::to_string(number);
    return name;
}

// What the loader finds under a name, or "<none>".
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

TEST(ZubPack, PacksReadBackThroughTheLoader) {
    std::vector<PackInput> inputs = {
        {"ZUB.EXE", Bytes("MZ program bytes")},
        {"EMPTY.DAT", {}},
        {"FIFTEEN_CHARS.X", Bytes("fifteen")},
        {"LEVEL1.DAT", Bytes(std::string(3000, '\x7F'))},
    };
    std::vector<uint8_t> pack;
    std::string error;
    ASSERT_EQ(GamePackBuild(inputs, pack, error), 1) << error;
    ASSERT_EQ(GamePackOpen(pack.data(), pack.size()), 1);
    EXPECT_EQ(GamePackPresent(), 1);

    struct Lookup {
        const char* name;
        std::string expected;
    };
    // Lookups ignore case and any leading path, but the rest must match in full: "ZUB.EX" is a
    // mere prefix of an entry and finds nothing.
    const Lookup lookups[] = {
        {"ZUB.EXE", "MZ program bytes"},
        {"C:\\ZUB\\zub.exe", "MZ program bytes"},
        {"EMPTY.DAT", ""},
        {"fifteen_chars.x", "fifteen"},
        {"LEVEL1.DAT", std::string(3000, '\x7F')},
        {"LEVEL2.DAT", "<none>"},
        {"ZUB.EX", "<none>"},
    };
    for (const Lookup& lookup : lookups) {
        EXPECT_EQ(Found(lookup.name), lookup.expected) << lookup.name;
    }
}

TEST(ZubPack, AFullPackOf256EntriesIsAccepted) {
    std::vector<PackInput> inputs;
    for (int i = 0; i < 256; ++i) {
        // Each entry's content follows from its number, so a lookup that lands on a neighbour
        // shows up: F255 must hold 1785, while F254 holds 1778.
        inputs.push_back({NumberedName(i), Bytes(std::to_string(i * 7))});
    }
    std::vector<uint8_t> pack;
    std::string error;
    ASSERT_EQ(GamePackBuild(inputs, pack, error), 1) << error;
    ASSERT_EQ(GamePackOpen(pack.data(), pack.size()), 1);
    EXPECT_EQ(Found("F0"), "0");
    EXPECT_EQ(Found("F255"), std::to_string(255 * 7));
}

TEST(ZubPack, RefusesWhatTheLoaderCouldNotRead) {
    struct Case {
        const char* what;
        std::vector<PackInput> inputs;
        const char* message;
    };
    std::vector<PackInput> tooMany;
    // One entry more than the full pack above; the names differ, so the count is the only reason
    // to refuse it.
    for (int i = 0; i < 257; ++i) {
        tooMany.push_back({NumberedName(i), {}});
    }
    const Case cases[] = {
        {"sixteen characters", {{"SIXTEEN_CHARS.XY", {}}}, "name too long: SIXTEEN_CHARS.XY"},
        {"empty name", {{"", {}}}, "empty name"},
        {"duplicate", {{"A.DAT", {}}, {"a.dat", {}}}, "duplicate name: a.dat"},
        {"257 entries", tooMany, "too many files: 257"},
    };
    for (const Case& c : cases) {
        // The pack starts out with three bytes in it, so finding it empty afterwards proves that a
        // refusal clears the output rather than leaving it untouched.
        std::vector<uint8_t> pack = {1, 2, 3};
        std::string error;
        EXPECT_EQ(GamePackBuild(c.inputs, pack, error), 0) << c.what;
        // The message need only occur somewhere in the error, which leaves room for other text
        // around it.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        EXPECT_TRUE(pack.empty()) << c.what;
    }
}

// A slash, a backslash and a drive colon each end the path part, and a name with none of them is
// kept whole.
TEST(ZubPack, EntryNamesAreUpperCaseBaseNames) {
    EXPECT_EQ(PackEntryName("build/demo/zub.exe"), "ZUB.EXE");
    EXPECT_EQ(PackEntryName("C:\\GAME\\Level1.dat"), "LEVEL1.DAT");
    EXPECT_EQ(PackEntryName("A:x.y"), "X.Y");
    EXPECT_EQ(PackEntryName("PLAIN"), "PLAIN");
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
