#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_host.h"

namespace {

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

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

    RunResult Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        std::string outPath = root + "/stdout.txt";
        std::string errPath = root + "/stderr.txt";
        std::vector<char*> argv = Argv(args);
        pid_t pid = fork();
        if (pid == 0) {
            if (!freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr)) {
                _exit(127);
            }
            ApplyEnvironment(env);
            execv(ZUBRUN_PATH, argv.data());
            _exit(127);
        }
        RunResult result;
        int status = 0;
        waitpid(pid, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

TEST_F(RunnerTest, FolderAboveTheGameAndMissingGame) {
    InstallGuest("HELLO.EXE", root + "/above/ZUB");
    EXPECT_EQ(Run({"--settings", settings, root + "/above"}).exitCode, 0);
    RunResult r = Run({"--settings", settings, root + "/nowhere"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "ZUB.EXE was not found in\n" + root + "/nowhere\n");
}

TEST_F(RunnerTest, BadCommandLineCannotStart) {
    RunResult r = Run({"--frames", "none"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("usage: zubrun"), std::string::npos);
    TestWriteFile(root + "/keys.txt", "1 press 1c\n2 push 1c\n");
    r = Run({"--settings", settings, "--keys", root + "/keys.txt", game});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(root + "/keys.txt: line 2: "), std::string::npos) << r.err;
    EXPECT_EQ(Run({"--help"}).exitCode, 0);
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
        RunResult r = Run({"--settings", settings, game});
        EXPECT_EQ(r.exitCode, 3) << c.guest;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST_F(RunnerTest, FatalTextIsPrintedAtTheEnd) {
    InstallGuest("FATAL.EXE", game);
    RunResult r = Run({"--settings", settings, game});
    EXPECT_EQ(r.exitCode, 0);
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
}

// The game's save file is complete on disk as soon as its write call has returned, even when
// the process dies at once without closing the file.
TEST_F(RunnerTest, SaveSurvivesAKillRightAfterTheWrite) {
    InstallGuest("SAVEHANG.EXE", game);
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
    EXPECT_EQ(TestReadFile(settings + "/SAVE.DAT"),
              "ZUB save file, slot 1: level 7, score 0012345, lives 3.\r\n");
}

} // namespace
