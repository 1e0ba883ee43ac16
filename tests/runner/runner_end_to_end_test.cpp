#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dos/host_files.h"
#include "tests/support/test_host.h"

namespace {

struct RunResult {
    int exitCode = -1; // -1 when a signal ended the run
    int signal = 0;    // the signal that ended it
    std::string out;
    std::string err;
};

// What the SAVES guest writes: SAVE.DAT whole, and HI.DAT with the score changed in its middle.
std::string NewSave() {
    return "ZUB save file, slot 2: level 9, score 0054321.\r\n" + std::string(1500, '.') + "\r\n";
}
const char* const OLD_SAVE = "ZUB save file, slot 2: an older game.\r\n";
const char* const OLD_HI = "HI: 000100\r\n";
const char* const NEW_HI = "HI: 000900\r\n";

std::string SavesNotKept(const std::string& folder) {
    return "zubrun: the game's saves cannot be kept: the settings folder " + folder +
           " cannot be written\n";
}

// Environment changes for the child: "NAME=VALUE" sets, "NAME" removes.
void ApplyEnvironment(const std::vector<std::string>& env) {
    for (const std::string& entry : env) {
        size_t equals = entry.find('=');
        if (equals == std::string::npos) {
            unsetenv(entry.c_str());
        } else {
            setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
        }
    }
}

// The runner's unfinished files in a folder (TARGET.zubrun-PID).
std::vector<std::string> NewFilesLeft(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.find(".zubrun-") != std::string::npos) {
            names.push_back(name);
        }
    }
    return names;
}

std::vector<char*> Argv(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(ZUBRUN_PATH));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

class RunnerTest : public ::testing::Test {
protected:
    std::string root;
    std::string game;
    std::string settings;
    std::string workingFolder; // where zubrun runs ("" = this process's own)

    void SetUp() override {
        root = TestTempFolder("runner");
        game = root + "/game";
        settings = root + "/settings";
        std::filesystem::create_directories(game);
    }
    void TearDown() override { TestRemoveFolder(root); }

    void InstallGuest(const std::string& guest, const std::string& folder) {
        std::filesystem::create_directories(folder);
        TestWriteFile(folder + "/ZUB.EXE", TestReadFile(TestGuestPath(guest)));
    }

    // Runs zubrun; with fileSizeLimit, no file it writes may grow beyond that many bytes (its
    // writes past the limit fail, as on a full disk).
    RunResult Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                  rlim_t fileSizeLimit = RLIM_INFINITY) {
        std::string outPath = root + "/stdout.txt";
        std::string errPath = root + "/stderr.txt";
        std::vector<char*> argv = Argv(args);
        pid_t pid = fork();
        if (pid == 0) {
            if (!freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr)) {
                _exit(127);
            }
            if (fileSizeLimit != RLIM_INFINITY) {
                // Ignored, the signal turns into a failed write; it stays ignored across exec.
                signal(SIGXFSZ, SIG_IGN);
                rlimit limit = {fileSizeLimit, fileSizeLimit};
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                    _exit(127);
                }
            }
            ApplyEnvironment(env);
            if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0) {
                _exit(127);
            }
            execv(ZUBRUN_PATH, argv.data());
            _exit(127);
        }
        RunResult result;
        int status = 0;
        waitpid(pid, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        result.out = TestReadFile(outPath);
        result.err = TestWithoutBlockNotice(TestReadFile(errPath));
        return result;
    }
};

TEST_F(RunnerTest, GameThatEndsExitsWithZero) {
    InstallGuest("HELLO.EXE", game);
    RunResult r = Run({"--settings", settings, game});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "DOS: Hello from a guest\n");
    EXPECT_EQ(r.out, "");
}

// A game that cannot start is named in one line, with where the program was looked for or
// read from, and what to give when there is none.
TEST_F(RunnerTest, FolderAboveTheGameAndGamesThatCannotStart) {
    InstallGuest("HELLO.EXE", root + "/above/ZUB");
    EXPECT_EQ(Run({"--settings", settings, root + "/above"}).exitCode, 0);
    std::filesystem::create_directories(root + "/damaged");
    TestWriteFile(root + "/damaged/zub1.exe", "MZ but nothing more");
    TestWriteFile(root + "/notes.txt", "a text file");
    const std::string hint =
        "; give the game folder (or the folder above it) or --pack FILE (see zubrun --help)\n";
    struct Case {
        std::vector<std::string> args;
        std::string cwd; // "" = the test's own
        std::string err;
    };
    const std::vector<Case> cases = {
        {{root + "/nowhere"}, "", "zubrun: ZUB.EXE was not found in " + root + "/nowhere" + hint},
        {{}, root, "zubrun: ZUB.EXE was not found in the current folder (" + root + ")" + hint},
        {{root + "/damaged"},
         "",
         "zubrun: " + root +
             "/damaged/zub1.exe: ZUB.EXE is damaged or not the expected version.\n"},
        {{root + "/notes.txt"}, "", "zubrun: " + root + "/notes.txt is a file, not a folder\n"},
        {{root + "/above/ZUB/ZUB.EXE"},
         "",
         "zubrun: " + root +
             "/above/ZUB/ZUB.EXE is a file, not a folder: give the folder that "
             "holds it, " +
             root + "/above/ZUB\n"},
        {{"--pack", root + "/game.pak", root + "/above"},
         "",
         "zubrun: give either --pack or a game folder, not both (" + root + "/above)\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {"--settings", settings});
        workingFolder = c.cwd;
        RunResult r = Run(args);
        SCOPED_TRACE(c.err);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err.substr(0, r.err.find("\n") + 1), c.err);
    }
}

TEST_F(RunnerTest, BadCommandLineCannotStart) {
    RunResult r = Run({"--frames", "none"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("usage: zubrun"), std::string::npos);
    TestWriteFile(root + "/keys.txt", "1 press 1c\n2 push 1c\n");
    r = Run({"--settings", settings, "--keys", root + "/keys.txt", game});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(root + "/keys.txt: line 2: "), std::string::npos) << r.err;
    r = Run({"--settings", settings, "--run-ahead", "3", game});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              "zubrun: --run-ahead needs 0, 1 or 2 frames, not \"3\"");
    r = Run({"-h"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("--run-ahead N"), std::string::npos);
    EXPECT_NE(r.out.find("--frame-hashes FILE"), std::string::npos);
    EXPECT_EQ(r.out, Run({"--help"}).out);
    EXPECT_EQ(r.out.rfind("usage: zubrun", 0), 0u);

    // A refused line is quoted, but not a whole file without line breaks.
    std::string script = "1 press 1c\n";
    script.append(1 << 20, 'x');
    TestWriteFile(root + "/keys.txt", script + "\n");
    r = Run({"--settings", settings, "--keys", root + "/keys.txt", game});
    EXPECT_EQ(r.exitCode, 1);
    std::string quoted = "got \"";
    quoted.append(60, 'x');
    EXPECT_NE(r.err.find(quoted + "...\""), std::string::npos) << r.err;
    EXPECT_LT(r.err.size(), 400u);
}

// A guest that answers keys with a file written, text printed, bytes to standard output and its
// end: with two frames run ahead the run writes the same file, prints the same lines, ends at
// the same frame with the same exit code, and presents each picture two frames sooner.
TEST_F(RunnerTest, RunAheadLeavesTheGamesFilesTextAndEndAsTheyWere) {
    InstallGuest("AHEAD.EXE", game);
    TestWriteFile(root + "/keys.txt",
                  "10 press 12\n11 release 12\n20 press 21\n21 release 21\n30 press 14\n"
                  "31 release 14\n40 press 11\n41 release 11\n50 press 2d\n51 release 2d\n");
    RunResult runs[2];
    std::string hashes[2];
    std::string files[2];
    for (int ahead = 0; ahead < 2; ahead++) {
        std::string folder = settings + std::to_string(ahead);
        runs[ahead] = Run({"--settings", folder, "--keys", root + "/keys.txt", "--run-ahead",
                           ahead ? "2" : "0", "--frame-hashes", root + "/hashes.txt", "--frames",
                           "100", game});
        EXPECT_EQ(runs[ahead].exitCode, 0) << runs[ahead].err;
        hashes[ahead] = TestReadFile(root + "/hashes.txt");
        files[ahead] = TestReadFile(folder + "/AHEAD.DAT");
    }
    EXPECT_EQ(files[0], "key 2\r\n");
    EXPECT_EQ(files[1], files[0]);
    EXPECT_EQ(runs[0].err, "DOS: typed 3\nout 4\r\n");
    EXPECT_EQ(runs[1].err, runs[0].err);
    // frame and hash per line; the game ended after the same frame
    std::vector<std::string> lines[2];
    for (int ahead = 0; ahead < 2; ahead++) {
        size_t at = 0;
        while (at < hashes[ahead].size()) {
            size_t end = hashes[ahead].find('\n', at);
            lines[ahead].push_back(hashes[ahead].substr(at, end - at));
            at = end + 1;
        }
    }
    ASSERT_EQ(lines[1].size(), lines[0].size());
    ASSERT_GT(lines[0].size(), 50u);
    ASSERT_LT(lines[0].size(), 100u) << "the game ended";
    // The key at frame 10 (one that only changes the picture) is answered a few frames later:
    // two frames sooner with two frames run ahead (the frames before it ran ahead without it).
    auto hashOf = [](const std::string& line) { return line.substr(line.find(' ') + 1); };
    for (size_t i = 0; i + 2 < 9; i++) {
        EXPECT_EQ(hashOf(lines[1][i]), hashOf(lines[0][i + 2])) << "frame " << i + 1;
    }
    EXPECT_NE(hashOf(lines[0][11]), hashOf(lines[0][10]));
    size_t changed[2] = {};
    for (int ahead = 0; ahead < 2; ahead++) {
        for (size_t i = 9; i < lines[ahead].size() && changed[ahead] == 0; i++) {
            if (hashOf(lines[ahead][i]) != hashOf(lines[ahead][i - 1])) {
                changed[ahead] = i + 1;
            }
        }
    }
    EXPECT_EQ(changed[1] + 2, changed[0]);
}

// The diagnostic logs and the screenshots are of the real frames: frames run ahead and taken
// back add no line, and a screenshot is the frame's own picture, not the one shown ahead of it.
TEST_F(RunnerTest, RunAheadLeavesTheLogsAndScreenshotsToTheRealFrames) {
    InstallGuest("AHEAD.EXE", game);
    TestWriteFile(root + "/keys.txt", "10 press 12\n11 release 12\n20 press 21\n21 release 21\n");
    const std::vector<std::string> logs = {"ZUB_DOSLOG=1", "ZUB_SNDLOG=1", "ZUB_PORTLOG=1"};
    std::string err[2];
    std::string shot[2];
    std::string hashes[2];
    for (int ahead = 0; ahead < 2; ahead++) {
        const std::string tag = std::to_string(ahead);
        RunResult run = Run({"--settings", settings + tag, "--keys", root + "/keys.txt",
                             "--run-ahead", ahead ? "2" : "0", "--frames", "40", "--screenshot",
                             "11:" + root + "/shot" + tag + ".png", "--frame-hashes",
                             root + "/hashes" + tag + ".txt", game},
                            logs);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        err[ahead] = run.err;
        shot[ahead] = TestReadFile(root + "/shot" + tag + ".png");
        hashes[ahead] = TestReadFile(root + "/hashes" + tag + ".txt");
    }
    EXPECT_NE(err[0].find("int21 "), std::string::npos) << err[0];
    EXPECT_EQ(err[1], err[0]);
    // Frame 11 was shown with the key's answer two frames sooner, and saved as it really was.
    auto lineOf = [](const std::string& text, const std::string& frame) {
        const size_t at = text.find("\n" + frame + " ");
        return at == std::string::npos ? std::string()
                                       : text.substr(at, text.find('\n', at + 1) - at);
    };
    ASSERT_FALSE(lineOf(hashes[0], "11").empty());
    EXPECT_NE(lineOf(hashes[1], "11"), lineOf(hashes[0], "11"));
    ASSERT_FALSE(shot[0].empty());
    EXPECT_EQ(shot[1], shot[0]);
}

// Every path that cannot serve gives a message and exit code 1, before anything is written,
// and leaves what it names as it was.
TEST_F(RunnerTest, BadPathsCannotStart) {
    InstallGuest("HELLO.EXE", game);
    std::string folder = root + "/a-folder";
    std::filesystem::create_directories(folder);
    std::string fifo = root + "/a-fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string file = root + "/a-file";
    TestWriteFile(file, "keep");
    // A device node that fails every write, as a full disk does; a copy of the system's own
    // where this process may make one, so that a fault could never remove the real one.
    std::string device = root + "/full";
    if (mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0) {
        device = "/dev/full";
    }
    std::string linkToDevice = root + "/link-to-full";
    std::filesystem::create_symlink(device, linkToDevice);
    std::string linkToFile = root + "/link-to-file";
    std::filesystem::create_symlink(file, linkToFile);

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--keys", folder}, "cannot read the key script " + folder + ": it is a folder"},
        {{"--keys", fifo}, "cannot read the key script " + fifo + ": not a regular file"},
        {{"--keys", root + "/missing"}, "cannot read the key script " + root + "/missing: "},
        {{"--pack", folder}, "cannot read the game pack " + folder + ": it is a folder"},
        {{"--pack", root + "/missing"}, "cannot read the game pack " + root + "/missing: "},
        {{"--pack", file}, file + " is not a game pack"},
        {{"--wav", folder}, "cannot write the WAV file " + folder + ": " + folder + " is a folder"},
        {{"--wav", device}, device + " is not a regular file"},
        {{"--wav", linkToDevice}, linkToDevice + " is not a regular file"},
        {{"--wav", fifo}, fifo + " is not a regular file"},
        {{"--wav", root + "/missing/out.wav"},
         "cannot write the WAV file " + root + "/missing/out.wav: there is no folder " + root +
             "/missing"},
        {{"--screenshot", "1:" + folder},
         "cannot write the screenshot " + folder + ": " + folder + " is a folder"},
        {{"--screenshot", "9:" + root + "/missing/shot.png"},
         "cannot write the screenshot " + root + "/missing/shot.png: there is no folder " + root +
             "/missing"},
        {{"--save-state", "9:" + root + "/missing/game.state"},
         "cannot write the save state " + root + "/missing/game.state: there is no folder " + root +
             "/missing"},
        {{"--save-state", "9:" + file + "/game.state"},
         "cannot write the save state " + file + "/game.state: " + file + " is not a folder"},
        {{"--save-state", "9:" + folder}, folder + " is a folder"},
        {{"--record-code", root + "/missing/zub.code"},
         "cannot write the code record " + root + "/missing/zub.code: there is no folder "},
        {{"--screenshot", "1:" + device}, device + " is not a regular file"},
        {{"--screenshot", "1:" + fifo}, fifo + " is not a regular file"},
        {{"--screenshot", "1:"}, "--screenshot needs N:FILE.png"},
        {{"--amiga-disk", folder}, folder + " is a folder"},
        {{"--amiga-disk", fifo}, fifo + " is not a file"},
        {{"--amiga-disk", "\xff\xfe.adf"}, " holds no Amiga music"},
        {{"--settings", file}, "cannot create the settings folder " + file},
        {{"--wav", root + "/never.wav", "--amiga-disk", folder}, " is a folder"},
        {{"--wav", root + "/same", "--screenshot", "1:" + root + "/same"},
         "--wav and --screenshot both write " + root + "/same"},
        {{"--wav", root + "/same", "--record-code", root + "/./a-folder/../same"},
         "--wav and --record-code both write "},
        {{"--screenshot", "1:" + file, "--screenshot", "2:" + linkToFile},
         "--screenshot and --screenshot both write " + linkToFile},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        if (args[0] != "--settings") {
            args.insert(args.begin(), {"--settings", settings});
        }
        if (std::find(args.begin(), args.end(), "--pack") == args.end()) {
            args.push_back(game);
        }
        RunResult r = Run(args);
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    struct stat node {};
    ASSERT_EQ(stat(device.c_str(), &node), 0);
    EXPECT_TRUE(S_ISCHR(node.st_mode));
    ASSERT_EQ(stat(fifo.c_str(), &node), 0);
    EXPECT_TRUE(S_ISFIFO(node.st_mode));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_EQ(TestReadFile(file), "keep");
    EXPECT_FALSE(std::filesystem::exists(root + "/never.wav")) << "the run never started";
    EXPECT_EQ(NewFilesLeft(root), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(root + "/same"));
}

// What the run writes takes its name only when complete; a failed or missing output is named
// on standard error and the exit code says so; nothing the runner did not make is removed.
TEST_F(RunnerTest, OutputsAreCompleteOrReported) {
    InstallGuest("VGA12.EXE", game); // a picture of some 3 KB as a PNG
    std::string out = root + "/out";
    std::filesystem::create_directories(out);
    const std::string shot = out + "/shot.png";
    const std::string wav = out + "/sound.wav";
    auto names = [&] {
        std::vector<std::string> list;
        for (const auto& entry : std::filesystem::directory_iterator(out)) {
            list.push_back(entry.path().filename().string());
        }
        std::sort(list.begin(), list.end());
        return list;
    };
    auto u32 = [](const std::string& bytes, size_t at) {
        return static_cast<uint32_t>(
            static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
            static_cast<uint8_t>(bytes[at + 2]) << 16 | static_cast<uint8_t>(bytes[at + 3]) << 24);
    };

    // All written: exit 0, and nothing but the two files in the folder.
    RunResult r = Run({"--settings", settings, "--frames", "10", "--screenshot", "10:" + shot,
                       "--wav", wav, game});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_GT(TestReadFile(shot).size(), 2000u);
    std::string bytes = TestReadFile(wav);
    ASSERT_GT(bytes.size(), 44u + 4 * 6000) << "a seventh of a second";
    EXPECT_EQ(u32(bytes, 40), bytes.size() - 44);
    EXPECT_EQ(names(), (std::vector<std::string>{"shot.png", "sound.wav"}));

    // A frame never reached: the screenshot is missing.
    r = Run(
        {"--settings", settings, "--frames", "3", "--screenshot", "9:" + out + "/late.png", game});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_NE(r.err.find("frame 9 was not reached; " + out + "/late.png was not written"),
              std::string::npos)
        << r.err;

    // Files may not grow past 2,000 bytes: the screenshot cannot be written and the one there
    // stays; the older, complete WAV stays too, and the new one is kept cut short beside it,
    // with what reached the disk and a header that counts exactly that.
    TestWriteFile(shot, "an older picture");
    const std::string wholeWav = bytes;
    const std::string cutWav = out + "/sound.cut.wav";
    const rlim_t LIMIT = 2000;
    r = Run({"--settings", settings, "--frames", "10", "--screenshot", "10:" + shot, "--wav", wav,
             game},
            {}, LIMIT);
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_NE(r.err.find("cannot write the screenshot " + shot + ": File too large"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("cannot write the WAV file " + wav +
                         ": File too large; the recording, cut short after 0.011 seconds, is "
                         "kept as " +
                         cutWav + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(TestReadFile(shot), "an older picture");
    EXPECT_TRUE(TestReadFile(wav) == wholeWav) << "the older recording changed";
    bytes = TestReadFile(cutWav);
    const uint32_t dataBytes = (LIMIT - 44) / 4 * 4;
    ASSERT_EQ(bytes.size(), 44u + dataBytes);
    EXPECT_EQ(u32(bytes, 4), 36 + dataBytes);
    EXPECT_EQ(u32(bytes, 40), dataBytes);
    EXPECT_EQ(names(), (std::vector<std::string>{"shot.png", "sound.cut.wav", "sound.wav"}));

    // A link to a file: the file it names is replaced, the link stays.
    std::filesystem::create_symlink("shot.png", out + "/link.png");
    r = Run(
        {"--settings", settings, "--frames", "2", "--screenshot", "2:" + out + "/link.png", game});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(out + "/link.png"));
    EXPECT_EQ(TestReadFile(shot).substr(1, 3), "PNG");
}

// A killed run leaves its unfinished file beside the target; the next run that writes the
// target removes it, and is never stopped by how many were left.
TEST_F(RunnerTest, WhatKilledRunsLeftIsRemoved) {
    InstallGuest("TIMER.EXE", game);
    const std::string out = root + "/out";
    std::filesystem::create_directories(out);
    const std::string wav = out + "/sound.wav";
    std::vector<std::string> args = {"--settings", settings, "--realtime", "--wav", wav, game};
    std::vector<char*> argv = Argv(args);
    pid_t pid = fork();
    if (pid == 0) {
        execv(ZUBRUN_PATH, argv.data());
        _exit(127);
    }
    const std::string partial = wav + ".zubrun-" + std::to_string(pid);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(partial) && std::chrono::steady_clock::now() < deadline) {
        usleep(10000);
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(std::filesystem::exists(partial)) << "the run was killed while it wrote";
    // Runs of earlier days, of process numbers no process has now.
    for (int i = 0; i < 120; i++) {
        TestWriteFile(wav + ".zubrun-" + std::to_string(2000000000 + i), "");
    }

    RunResult r = Run({"--settings", settings, "--frames", "5", "--wav", wav, game});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(NewFilesLeft(out), std::vector<std::string>{});
    EXPECT_GT(TestReadFile(wav).size(), 44u);
}

TEST_F(RunnerTest, ProcessorFaultsExitWithThree) {
    struct Case {
        const char* guest;
        const char* message;
    };
    const Case cases[] = {
        {"DIVZERO.EXE", "Divide error at 0110:0005"},
        {"BADOP.EXE", "Invalid opcode at 0110:0002"},
    };
    for (const Case& c : cases) {
        InstallGuest(c.guest, game);
        RunResult r = Run({"--settings", settings, "--wav", root + "/fault.wav", game});
        EXPECT_EQ(r.exitCode, 3) << c.guest;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The capture never ended: no file under its name, and none half made.
        EXPECT_FALSE(std::filesystem::exists(root + "/fault.wav"));
        EXPECT_EQ(NewFilesLeft(root), std::vector<std::string>{});
    }
}

TEST_F(RunnerTest, FatalTextIsPrintedAtTheEnd) {
    InstallGuest("FATAL.EXE", game);
    RunResult r = Run({"--settings", settings, game});
    EXPECT_EQ(r.exitCode, 2) << "the game gave up: not a success";
    EXPECT_EQ(r.out, "FATAL: cannot open LEVEL9.DAT\n");
    InstallGuest("HELLO.EXE", game);
    EXPECT_EQ(Run({"--settings", settings, game}).out, "") << "no FATAL, nothing printed";
}

TEST_F(RunnerTest, KeyScriptReachesOwnHandlerAndInt16) {
    InstallGuest("KEYS.EXE", game);
    TestWriteFile(root + "/keys.txt", "# cursor up, then a, A and Enter\n"
                                      "2 press 48 ext\n3 release 48 ext\n"
                                      "10 press 1e\n11 release 1e\n"
                                      "12 press 2a\n12 press 1e\n12 release 1e\n12 release 2a\n"
                                      "14 press 1c\n14 release 1c\n");
    RunResult r = Run(
        {"--settings", settings, "--keys", root + "/keys.txt", "--frames", "100", "--stats", game});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "DOS: OK\n");
    // Enter arrives in frame 14 and the game ends inside it: 13 frames were completed.
    EXPECT_NE(r.out.find("frames: 13\n"), std::string::npos) << r.out;
}

TEST_F(RunnerTest, FramesRunOutAndStatsAreReported) {
    InstallGuest("TIMER.EXE", game);
    RunResult r = Run({"--settings", settings, "--frames", "140", "--stats", game});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("frames: 140\nemulated seconds: 1.998\nhost seconds: "), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("guest instructions per second: "), std::string::npos);
    EXPECT_NE(r.out.find("x real time\n"), std::string::npos);
}

TEST_F(RunnerTest, DefaultSettingsFolderIsCreated) {
    InstallGuest("FILES.EXE", game);
    TestWriteFile(game + "/ORDER1.DAT", "S"); // not in the settings folder: 'S' read from here
    TestWriteFile(game + "/ORDER2.DAT", "P");
    TestWriteFile(game + "/ORDER3.DAT", "G");
    RunResult r = Run({game}, {"HOME=" + root + "/home", "XDG_DATA_HOME"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "DOS: OK\n");
    EXPECT_TRUE(std::filesystem::is_directory(root + "/home/.local/share/zub64"));
}

TEST_F(RunnerTest, GamePackInsteadOfAFolder) {
    std::string exe = TestReadFile(TestGuestPath("HELLO.EXE"));
    std::string pack = "P2PK";
    pack += std::string("\x01\x00\x00\x00", 4);
    std::string name = "zub.exe";
    name.resize(16, '\0');
    pack += name;
    uint32_t offset = 32, size = static_cast<uint32_t>(exe.size());
    for (uint32_t v : {offset, size}) {
        for (int i = 0; i < 4; i++) {
            pack.push_back(static_cast<char>(v >> (8 * i)));
        }
    }
    pack += exe;
    TestWriteFile(root + "/game.pak", pack);
    RunResult r = Run({"--settings", settings, "--pack", root + "/game.pak"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "DOS: Hello from a guest\n");

    TestWriteFile(root + "/bad.pak", "P2PK\x05");
    r = Run({"--settings", settings, "--pack", root + "/bad.pak"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "zubrun: " + root + "/bad.pak is not a game pack\n");

    // A pack without the program, and no game folder: the pack is all that was searched.
    pack.replace(8, 7, "zub.dat");
    TestWriteFile(root + "/data.pak", pack);
    r = Run({"--settings", settings, "--pack", root + "/data.pak"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "zubrun: ZUB.EXE was not found in the game pack " + root +
                         "/data.pak; give the game folder (or the folder above it) or --pack FILE "
                         "(see zubrun --help)\n");
}

// A game that writes its save and never closes it: killed, the old save is still there whole;
// when a run ends, the new one takes its place.
TEST_F(RunnerTest, AnUnclosedSaveTakesItsPlaceWhenTheRunEndsAndNotBefore) {
    InstallGuest("SAVEHANG.EXE", game);
    std::filesystem::create_directories(settings);
    TestWriteFile(settings + "/SAVE.DAT", OLD_SAVE);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    std::vector<std::string> args = {"--settings", settings, game};
    std::vector<char*> argv = Argv(args);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 2);
        close(pipeFds[0]);
        execv(ZUBRUN_PATH, argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    std::string err;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (err.find("DOS: written\n") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd fd = {pipeFds[0], POLLIN, 0};
        if (poll(&fd, 1, 100) > 0) {
            char buffer[256];
            ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            err.append(buffer, static_cast<size_t>(n));
        }
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(pipeFds[0]);
    ASSERT_NE(err.find("DOS: written\n"), std::string::npos) << err;
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(TestReadFile(settings + "/SAVE.DAT"), OLD_SAVE);
    EXPECT_EQ(TestFolderNames(settings).size(), 2u) << "the new save beside it";

    RunResult r = Run({"--settings", settings, "--frames", "5", game});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(TestReadFile(settings + "/SAVE.DAT"),
              "ZUB save file, slot 1: level 7, score 0012345, lives 3.\r\n");
    EXPECT_EQ(TestFolderNames(settings), (std::set<std::string>{"SAVE.DAT"}))
        << "the killed run's file is cleared away at the next start";
}

// A crash at each step of saving, one run for each step (ZUB_CRASHSAVE): the saves on the disk
// are always the old files whole or the new ones whole, never empty or cut; the game folder is
// never touched; and what a killed run left beside them is gone after the next start.
TEST_F(RunnerTest, ACrashAtEveryStepOfSavingLeavesTheOldFileOrTheNewOne) {
    InstallGuest("SAVES.EXE", game);
    TestWriteFile(game + "/SAVE.DAT", "the game folder's own");
    TestWriteFile(game + "/HI.DAT", "HI: 999999\r\n");
    const std::map<std::string, std::string> gameBefore = TestFolderBytes(game);
    std::filesystem::create_directories(settings);
    std::set<std::string> saves;
    std::set<std::string> scores;
    int crashes = 0;
    int ended = 0;
    for (int step = 1; step <= 30 && !ended; step++) {
        SCOPED_TRACE(testing::Message() << "crash at step " << step);
        TestWriteFile(settings + "/SAVE.DAT", OLD_SAVE);
        TestWriteFile(settings + "/HI.DAT", OLD_HI);
        RunResult r =
            Run({"--settings", settings, game}, {"ZUB_CRASHSAVE=" + std::to_string(step)});
        std::string save = TestReadFile(settings + "/SAVE.DAT");
        std::string hi = TestReadFile(settings + "/HI.DAT");
        EXPECT_TRUE(save == OLD_SAVE || save == NewSave()) << save.size() << " bytes: " << save;
        EXPECT_TRUE(hi == OLD_HI || hi == NEW_HI) << hi;
        EXPECT_EQ(TestFolderBytes(game), gameBefore);
        std::set<std::string> names = TestFolderNames(settings);
        EXPECT_LE(names.size(), 3u) << "at most the file one run was writing when it was killed";
        if (r.signal == 0) {
            ended = 1;
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.err, "DOS: saved\n");
            EXPECT_EQ(save, NewSave());
            EXPECT_EQ(hi, NEW_HI);
            EXPECT_EQ(names, (std::set<std::string>{"HI.DAT", "SAVE.DAT"}));
            break;
        }
        EXPECT_EQ(r.signal, SIGKILL) << r.err;
        crashes++;
        saves.insert(save == OLD_SAVE ? "old" : "new");
        scores.insert(hi == OLD_HI ? "old" : "new");
    }
    EXPECT_TRUE(ended);
    // For each file: started beside its target, each write (three for the save, one for the
    // score), just before it takes the target's place and just after.
    EXPECT_EQ(crashes, 10);
    EXPECT_EQ(saves, (std::set<std::string>{"old", "new"}));
    EXPECT_EQ(scores, (std::set<std::string>{"old", "new"}));
}

// A settings folder that cannot take the game's files: the saves are refused, the user is told
// once where, the game folder is left alone, and the exit code says so. A full disk, where a
// write fails halfway, keeps the old save whole.
TEST_F(RunnerTest, SavesThatCannotBeKeptAreToldAndEndWithExitCodeFour) {
    InstallGuest("SAVES.EXE", game);
    TestWriteFile(game + "/SAVE.DAT", "000100\r\n");
    TestWriteFile(game + "/HI.DAT", OLD_HI);
    const std::map<std::string, std::string> gameBefore = TestFolderBytes(game);

    // Read-only where permissions stop this user; for root, a folder no one may add files to.
    std::string readOnly = root + "/read-only";
    std::filesystem::create_directories(readOnly);
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_exec);
    std::string folder =
        TestRefusesNewFiles(readOnly) ? readOnly
        : std::filesystem::is_directory("/proc/self") && TestRefusesNewFiles("/proc/self")
            ? "/proc/self"
            : "";
    if (folder.empty()) {
        std::filesystem::permissions(readOnly, std::filesystem::perms::owner_all);
        GTEST_SKIP() << "no folder here refuses new files";
    }
    RunResult r = Run({"--settings", folder, game});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(r.err, SavesNotKept(folder) + "DOS: SAVE.DAT refused 5\nDOS: HI.DAT refused 5\n" +
                         "DOS: saved\n");
    EXPECT_EQ(TestFolderBytes(game), gameBefore);
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_all);
    EXPECT_TRUE(TestFolderNames(readOnly).empty());

    // No file may grow past 1,000 bytes: the long save fails in its last write.
    std::filesystem::create_directories(settings);
    TestWriteFile(settings + "/SAVE.DAT", OLD_SAVE);
    TestWriteFile(settings + "/HI.DAT", OLD_HI);
    r = Run({"--settings", settings, game}, {}, 1000);
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(r.err, "DOS: SAVE.DAT refused 5\n" + SavesNotKept(settings) + "DOS: saved\n");
    EXPECT_EQ(TestReadFile(settings + "/SAVE.DAT"), OLD_SAVE);
    EXPECT_EQ(TestReadFile(settings + "/HI.DAT"), NEW_HI);
    EXPECT_EQ(TestFolderNames(settings), (std::set<std::string>{"HI.DAT", "SAVE.DAT"}));
    EXPECT_EQ(TestFolderBytes(game), gameBefore);
}

} // namespace
