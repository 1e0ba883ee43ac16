// zubrun's Amiga music options: parsing, and a run that loads a disk image and starts a song.
#include "runner/runner_options.h"
#include "tests/support/adf_builder.h"
#include "tests/support/test_host.h"
#include "tests/support/tfmx_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

namespace {

// A command line put together from pieces, each path in single quotes. Built by appending:
// GCC 12 warns falsely (-Wrestrict) about "literal" + std::string at -O3.
std::string CommandLine(std::initializer_list<std::pair<const char*, std::filesystem::path>> parts,
                        const char* tail) {
    std::string line;
    // The options bring their own leading spaces, and an empty option puts a bare path first:
    // 'game' --settings 'settings' and then the tail. A path must not contain a single quote,
    // which would end the quoting early.
    for (const auto& [option, path] : parts) {
        line += option;
        line += '\'';
        line += path.string();
        line += '\'';
    }
    line += tail;
    return line;
}

TEST(RunnerAmigaOptions, Parse) {
    struct Case {
        std::vector<const char*> argv;
        int ok;
        std::string disk;
        // -1 stands for no song chosen. Songs run from 0 to 255, so the table tries 255 as the
        // last good value and 256, -1 and a word as bad ones.
        int song;
    } cases[] = {
        {{"zubrun"}, 1, "", -1},
        {{"zubrun", "--amiga-disk", "Disk 1.adf", "--tfmx-song", "3"}, 1, "Disk 1.adf", 3},
        {{"zubrun", "--amiga-disk=x.adf", "--tfmx-song=255"}, 1, "x.adf", 255},
        {{"zubrun", "--tfmx-song", "256"}, 0, "", -1},
        {{"zubrun", "--tfmx-song", "-1"}, 0, "", -1},
        {{"zubrun", "--tfmx-song", "two"}, 0, "", -1},
        {{"zubrun", "--amiga-disk"}, 0, "", -1},
        {{"zubrun", "--amiga", "--amiga-disk", "m.adf"}, 1, "m.adf", -1},
        {{"zubrun", "--amiga=1"}, 0, "", -1},
    };
    for (const Case& c : cases) {
        RunnerOptions options;
        std::string error;
        int ok = ParseRunnerOptions(static_cast<int>(c.argv.size()), c.argv.data(), options, error);
        EXPECT_EQ(ok, c.ok) << c.argv.back() << ": " << error;
        // The options are compared only after a successful parse; a refused command line has to
        // give an error text instead.
        if (ok) {
            EXPECT_EQ(options.amigaDisk, c.disk);
            EXPECT_EQ(options.tfmxSong, c.song);
            // The table puts --amiga first wherever it is accepted, so looking at the first
            // argument is enough to know the expected flag.
            EXPECT_EQ(options.amiga, c.argv.size() > 1 && std::string(c.argv[1]) == "--amiga");
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
    EXPECT_NE(RunnerUsage().find("--amiga-disk FILE.adf"), std::string::npos);
    EXPECT_NE(RunnerUsage().find("--tfmx-song N"), std::string::npos);
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Exit code of zubrun with these arguments, its error output kept in errorText.
int RunZubrun(const std::string& arguments, const std::filesystem::path& errorFile,
              std::string& errorText) {
    // Error output goes to the file and standard output is dropped. The program's path and the
    // file are quoted here, while the arguments must arrive already quoted for the shell.
    std::string command = std::string("'") + ZUBRUN_PATH + "' " + arguments + " 2> '" +
                          errorFile.string() + "' > /dev/null";
    // system returns only when the program has ended, so the error file is complete when it is
    // read below.
    int status = std::system(command.c_str());
    std::ifstream in(errorFile);
    errorText = TestWithoutBlockNotice(
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    // A run that was killed by a signal, or a shell that could not be started, gives -1, which no
    // expected exit code equals.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RunnerAmigaOptions, ZubrunLoadsTheDiskAndStartsTheSong) {
    std::filesystem::path dir = TestTempFolder("runner-amiga");
    std::filesystem::create_directories(dir / "game");
    // The guest is copied under the name ZUB.EXE, the program a game folder is expected to hold.
    std::filesystem::copy_file(TestGuestPath("HELLO.EXE"), dir / "game" / "ZUB.EXE");
    AdfImageDesc disk;
    disk.entries = {{"mdat.ZUB!-All_Sounds.o", BuildTfmxModule(TfmxDemoModule())},
                    {"smpl.ZUB!-All_Sounds", BuildTfmxSamples(4096)}};
    WriteFile(dir / "music.adf", BuildAdf(disk).bytes);
    // Dropping the last entry leaves a disk with the module but without its samples, which must be
    // refused like a disk that is not there.
    disk.entries.pop_back();
    WriteFile(dir / "other.adf", BuildAdf(disk).bytes);

    std::string common =
        CommandLine({{"", dir / "game"}, {" --settings ", dir / "settings"}}, " --frames 3");
    struct Case {
        std::string arguments;
        int exitCode;
        const char* message;
    } cases[] = {
        {"--amiga-disk '" + (dir / "music.adf").string() + "' --tfmx-song 0", 0, ""},
        {"--amiga-disk '" + (dir / "other.adf").string() + "'", 1, "holds no Amiga music"},
        {"--amiga-disk '" + (dir / "missing.adf").string() + "'", 1, "holds no Amiga music"},
        {"--tfmx-song 1", 1, "--tfmx-song needs the Amiga music"},
        {"--amiga", 1, "--amiga needs the Amiga music"},
    };
    // The runs share the folders and the error file; each run's redirection empties that file
    // first, so the text read belongs to this case alone.
    for (const Case& c : cases) {
        std::string errorText;
        EXPECT_EQ(RunZubrun(common + " " + c.arguments, dir / "stderr.txt", errorText), c.exitCode)
            << c.arguments << "\n"
            << errorText;
        EXPECT_NE(errorText.find(c.message), std::string::npos) << errorText;
    }
    std::filesystem::remove_all(dir);
}

struct WavSummary {
    size_t frames = 0;
    size_t heard = 0;  // frames that are not silent
    size_t stereo = 0; // frames whose left and right differ
};

WavSummary SummariseWav(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    WavSummary summary;
    // Sound data begins after a 44-byte header, in frames of 4 bytes: left and right, 16 bits
    // each. An incomplete frame at the end is left out, and a missing or shorter file gives a
    // summary of zeros.
    for (size_t at = 44; at + 4 <= bytes.size(); at += 4) {
        // The bytes are joined as an int and then narrowed, which restores the sign: FFh FFh
        // becomes -1 and not 65535.
        auto left = static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8);
        auto right = static_cast<int16_t>(bytes[at + 2] | bytes[at + 3] << 8);
        summary.frames++;
        // The comparison adds 1 or 0, so a frame counts as heard when either side is not silent.
        summary.heard += left != 0 || right != 0;
        summary.stereo += left != right;
    }
    return summary;
}

// With --amiga the output is the TFMX player's stereo pair; without it the (silent) DOS sound,
// while the player still follows the song unheard.
TEST(RunnerAmigaOptions, AmigaSelectsTheTfmxOutput) {
    std::filesystem::path dir = TestTempFolder("runner-amiga-wav");
    std::filesystem::create_directories(dir / "game");
    std::filesystem::copy_file(TestGuestPath("KEYS.EXE"), dir / "game" / "ZUB.EXE");
    AdfImageDesc disk;
    // This disk image is built with the ffs flag set, which the other tests here leave at its
    // default, so both kinds get loaded.
    disk.ffs = true;
    disk.entries = {{"mdat.ZUB!-All_Sounds.o", BuildTfmxModule(TfmxDemoModule())},
                    {"smpl.ZUB!-All_Sounds", BuildTfmxSamples(8192)}};
    WriteFile(dir / "music.adf", BuildAdf(disk).bytes);
    std::string common = CommandLine({{"", dir / "game"},
                                      {" --settings ", dir / "settings"},
                                      {" --frames 70 --amiga-disk ", dir / "music.adf"},
                                      {" --tfmx-song 0 --wav ", dir / "out.wav"}},
                                     "");
    std::string errorText;
    ASSERT_EQ(RunZubrun(common + " --amiga", dir / "stderr.txt", errorText), 0) << errorText;
    // Both runs write the same out.wav, so the first must be summed up before the second replaces
    // it.
    WavSummary amiga = SummariseWav(dir / "out.wav");
    ASSERT_EQ(RunZubrun(common, dir / "stderr.txt", errorText), 0) << errorText;
    WavSummary dos = SummariseWav(dir / "out.wav");
    // 70 frames are just under a second, about 44,000 sound frames at 44,100 a second; the limit
    // leaves some room below that.
    EXPECT_GT(amiga.frames, 40000u);
    EXPECT_GT(amiga.heard, amiga.frames / 2);
    EXPECT_GT(amiga.stereo, amiga.frames / 2);
    // The chosen output must not change the length of the recording. The DOS sound is the same on
    // both sides, so no frame of it may differ between left and right.
    EXPECT_EQ(dos.frames, amiga.frames);
    EXPECT_EQ(dos.stereo, 0u);
    std::filesystem::remove_all(dir);
}

// Peak of the frames from second `from` up to second `to`; 0 for none.
int WavPeak(const std::filesystem::path& path, double from, double to) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    int peak = 0;
    // Seconds become frame numbers at 44,100 a second. Second 4.0 is frame 176,400, whose bytes
    // start at 44 + 705,600 = 705,644.
    const size_t first = static_cast<size_t>(from * 44100), last = static_cast<size_t>(to * 44100);
    // The second condition ends the search where the file ends, so a window reaching past it uses
    // only the frames that exist.
    for (size_t frame = first; frame < last && 44 + frame * 4 + 4 <= bytes.size(); frame++) {
        const size_t at = 44 + frame * 4;
        auto left = static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8);
        auto right = static_cast<int16_t>(bytes[at + 2] | bytes[at + 3] << 8);
        // abs works on the value widened to int, so the lowest sample, -32768, gives 32768 without
        // overflowing.
        peak = std::max({peak, std::abs(left), std::abs(right)});
    }
    return peak;
}

// The game's own song call starts the Amiga song from the disk given on the command line, and
// its "stop" call fades it out: about a second of music, then a fade of some 2.6 seconds.
TEST(RunnerAmigaOptions, TheGamesSongCallsPlayTheAmigaMusic) {
    std::filesystem::path dir = TestTempFolder("runner-amiga-song");
    std::filesystem::create_directories(dir / "game");
    std::filesystem::copy_file(TestGuestPath("SONGWAV.EXE"), dir / "game" / "ZUB.EXE");
    TfmxModuleDesc module = TfmxDemoModule();
    module.songs.push_back(module.songs[0]); // "song" 3389h plays song 1
    AdfImageDesc disk;
    disk.entries = {{"mdat.ZUB!-All_Sounds.o", BuildTfmxModule(module)},
                    {"smpl.ZUB!-All_Sounds", BuildTfmxSamples(8192)}};
    WriteFile(dir / "music.adf", BuildAdf(disk).bytes);
    // The program started through the shell inherits this variable, which makes it write the song
    // calls to its error output.
    setenv("ZUB_SNDLOG", "1", 1);
    std::string errorText;
    int exitCode = RunZubrun(CommandLine({{"", dir / "game"},
                                          {" --settings ", dir / "settings"},
                                          {" --amiga --amiga-disk ", dir / "music.adf"},
                                          {" --wav ", dir / "out.wav"}},
                                         ""),
                             dir / "stderr.txt", errorText);
    // Cleared before the first assertion, so a failed run does not leave the log switched on for
    // later tests.
    unsetenv("ZUB_SNDLOG");
    ASSERT_EQ(exitCode, 0) << errorText;
    // The whole text is compared, so a second song call or a repeated stop would fail here. Frame
    // 69 is about 0.98 seconds into the run.
    EXPECT_EQ(errorText, "snd: frame 0 song from 0110:0014 args 0000 3389 0000 0000 level 0\n"
                         "snd: frame 69 stop from 0110:0022 args 0000 0000 0000 0000 level 0\n");
    // The windows follow from that stop: the first closes before it, the second lies in the middle
    // of the fade, which ends near 3.6 seconds, and the third begins after the end.
    const int playing = WavPeak(dir / "out.wav", 0.2, 0.95);
    const int fading = WavPeak(dir / "out.wav", 2.3, 2.6);
    const int faded = WavPeak(dir / "out.wav", 4.0, 4.8);
    // A clear level is required first, because the limits below are fractions of it. With a peak
    // of 8000 the fade must lie between 400 and 6000, and the rest must stay below 80.
    EXPECT_GT(playing, 1000);
    EXPECT_LT(fading, playing * 3 / 4);
    EXPECT_GT(fading, playing / 20);
    EXPECT_LT(faded, playing / 100);
    std::filesystem::remove_all(dir);
}

} // namespace
