// zubrun's Amiga music options: parsing, and a run that loads a disk image and starts a song.
#include "runner/runner_options.h"
#include "tests/sound/adf_builder.h"
#include "tests/sound/tfmx_builder.h"
#include "tests/support/test_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

TEST(RunnerAmigaOptions, Parse) {
    struct Case {
        std::vector<const char *> argv;
        int ok;
        std::string disk;
        int song;
    } cases[] = {
        {{"zubrun"}, 1, "", -1},
        {{"zubrun", "--amiga-disk", "Disk 1.adf", "--tfmx-song", "3"}, 1, "Disk 1.adf", 3},
        {{"zubrun", "--amiga-disk=x.adf", "--tfmx-song=255"}, 1, "x.adf", 255},
        {{"zubrun", "--tfmx-song", "256"}, 0, "", -1},
        {{"zubrun", "--tfmx-song", "-1"}, 0, "", -1},
        {{"zubrun", "--tfmx-song", "two"}, 0, "", -1},
        {{"zubrun", "--amiga-disk"}, 0, "", -1},
    };
    for (const Case &c : cases) {
        RunnerOptions options;
        std::string error;
        int ok = ParseRunnerOptions(static_cast<int>(c.argv.size()), c.argv.data(), options, error);
        EXPECT_EQ(ok, c.ok) << c.argv.back() << ": " << error;
        if (ok) {
            EXPECT_EQ(options.amigaDisk, c.disk);
            EXPECT_EQ(options.tfmxSong, c.song);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
    EXPECT_NE(RunnerUsage().find("--amiga-disk FILE.adf"), std::string::npos);
    EXPECT_NE(RunnerUsage().find("--tfmx-song N"), std::string::npos);
}

void WriteFile(const std::filesystem::path &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Exit code of zubrun with these arguments, its error output kept in errorText.
int RunZubrun(const std::string &arguments, const std::filesystem::path &errorFile,
              std::string &errorText) {
    std::string command = std::string("'") + ZUBRUN_PATH + "' " + arguments + " 2> '" +
                          errorFile.string() + "' > /dev/null";
    int status = std::system(command.c_str());
    std::ifstream in(errorFile);
    errorText.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RunnerAmigaOptions, ZubrunLoadsTheDiskAndStartsTheSong) {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("runner_amiga_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "game");
    std::filesystem::copy_file(TestGuestPath("HELLO.EXE"), dir / "game" / "ZUB.EXE");
    AdfImageDesc disk;
    disk.entries = {{"mdat.ZUB!-All_Sounds.o", BuildTfmxModule(TfmxDemoModule())},
                    {"smpl.ZUB!-All_Sounds", BuildTfmxSamples(4096)}};
    WriteFile(dir / "music.adf", BuildAdf(disk).bytes);
    disk.entries.pop_back();
    WriteFile(dir / "other.adf", BuildAdf(disk).bytes);

    std::string common = "'" + (dir / "game").string() + "' --settings '" +
                         (dir / "settings").string() + "' --frames 3";
    struct Case {
        std::string arguments;
        int exitCode;
        const char *message;
    } cases[] = {
        {"--amiga-disk '" + (dir / "music.adf").string() + "' --tfmx-song 0", 0, ""},
        {"--amiga-disk '" + (dir / "other.adf").string() + "'", 1, "holds no Amiga music"},
        {"--amiga-disk '" + (dir / "missing.adf").string() + "'", 1, "holds no Amiga music"},
        {"--tfmx-song 1", 1, "--tfmx-song needs the Amiga music"},
    };
    for (const Case &c : cases) {
        std::string errorText;
        EXPECT_EQ(RunZubrun(common + " " + c.arguments, dir / "stderr.txt", errorText), c.exitCode)
            << c.arguments << "\n"
            << errorText;
        EXPECT_NE(errorText.find(c.message), std::string::npos) << errorText;
    }
    std::filesystem::remove_all(dir);
}

} // namespace
