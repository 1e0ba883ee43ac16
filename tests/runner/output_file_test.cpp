// The runner's output files: which targets may be written, that a target changes only when
// a complete file takes its name, and what killed runs leave beside it.
#include "runner/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_host.h"

namespace {

namespace fs = std::filesystem;

class OutputFileTest : public testing::Test {
protected:
    std::string folder;
    void SetUp() override { folder = TestTempFolder("output-file"); }
    void TearDown() override { TestRemoveFolder(folder); }
    // Counts what is in the folder, including a temporary file beside the target, so a test can
    // tell whether one was left behind.
    size_t Entries() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
    }
};

TEST_F(OutputFileTest, OnlyMissingAndRegularFilesAreTargets) {
    TestWriteFile(folder + "/file", "x");
    fs::create_directory(folder + "/dir");
    ASSERT_EQ(mkfifo((folder + "/fifo").c_str(), 0600), 0);
    fs::create_symlink("file", folder + "/to-file");
    fs::create_symlink("nothing", folder + "/dangling");
    fs::create_symlink("none/nothing", folder + "/dangling-far");
    fs::create_symlink("dir", folder + "/to-dir");
    fs::create_symlink("/dev/null", folder + "/to-device");
    fs::create_symlink("loop-b", folder + "/loop-a");
    fs::create_symlink("loop-a", folder + "/loop-b");
    struct Case {
        std::string target;
        int usable;
        std::string error; // part of the message
    };
    const Case cases[] = {
        {folder + "/new.png", 1, ""},
        {folder + "/file", 1, ""},
        {folder + "/to-file", 1, ""},
        {folder + "/dangling", 1, ""},
        {folder + "/dir", 0, "/dir is a folder"},
        {folder + "/fifo", 0, "is not a regular file"},
        {folder + "/to-dir", 0, "/to-dir is a folder"},
        {folder + "/to-device", 0, "is not a regular file"},
        {"/dev/null", 0, "is not a regular file"},
        {folder + "/loop-a", 0, "too many levels of symbolic links"},
        {"", 0, "an empty file name"},
        {folder + "/none/new.png", 0, "there is no folder " + folder + "/none"},
        {folder + "/file/new.png", 0, folder + "/file is not a folder"},
        {folder + "/file/none/new.png", 0, "there is no folder " + folder + "/file/none"},
        {folder + "/dangling-far", 0, "there is no folder " + folder + "/none"},
        {"relative.png", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        std::string error;
        EXPECT_EQ(OutputTargetUsable(c.target, error), c.usable);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST_F(OutputFileTest, TargetChangesOnlyWhenCommitted) {
    const std::string target = folder + "/out.bin";
    TestWriteFile(target, "old");
    OutputFile out;
    ASSERT_EQ(OutputFileBegin(out, target), 1) << out.error;
    ASSERT_EQ(OutputFileWrite(out, "new bytes", 9), 1);
    EXPECT_EQ(TestReadFile(target), "old");
    // The new bytes go to a second file in the same folder while the target keeps its old content;
    // abandoning removes that file again.
    EXPECT_EQ(Entries(), 2u);
    OutputFileAbandon(out);
    EXPECT_EQ(TestReadFile(target), "old");
    EXPECT_EQ(Entries(), 1u);

    // The same OutputFile can be started again after it was abandoned.
    ASSERT_EQ(OutputFileBegin(out, target), 1) << out.error;
    ASSERT_EQ(OutputFileWrite(out, "XXXX and the rest", 17), 1);
    // The patch overwrites the first four bytes without changing the length, giving "new! and the
    // rest". Committing with size 8 then cuts it to "new! and" before it takes the target's name.
    ASSERT_EQ(OutputFilePatch(out, 0, "new!", 4), 1);
    ASSERT_EQ(OutputFileCommit(out, 8), 1) << out.error;
    EXPECT_EQ(TestReadFile(target), "new! and");
    EXPECT_EQ(Entries(), 1u);
}

// A folder the process may not write to is refused at once. The superuser may write anywhere:
// then the check runs in a child process that has given that up.
TEST_F(OutputFileTest, FolderThatCannotBeWrittenIsNoPlaceForATarget) {
    const std::string locked = folder + "/locked";
    fs::create_directory(locked);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    const std::string expected = "the folder " + locked + " cannot be written: Permission denied";
    std::string error;
    if (geteuid() != 0) {
        EXPECT_EQ(OutputTargetUsable(locked + "/new.png", error), 0);
        EXPECT_EQ(error, expected);
    } else {
        pid_t pid = fork();
        if (pid == 0) {
            const gid_t NOBODY = 65534;
            if (setgid(NOBODY) != 0 || setuid(NOBODY) != 0) {
                _exit(2);
            }
            int usable = OutputTargetUsable(locked + "/new.png", error);
            _exit(usable == 0 && error == expected ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the folder was taken for one that can be written";
    }
    EXPECT_EQ(OutputTargetUsable(folder + "/new.png", error), 1) << error;
    fs::permissions(locked, fs::perms::owner_all);
}

// What killed runs left beside the target goes when the target is written again: files of the
// pattern whose process no longer runs and whose lock nobody holds. A live run's file stays,
// whether its process runs here or it holds the lock from elsewhere (another machine or
// container, where its number means nothing here), and so does everything else.
TEST_F(OutputFileTest, LeftNewFilesGoAndLiveOnesStay) {
    const std::string target = folder + "/out.bin";
    // Above every process number the system hands out, so never a running process.
    const std::string gone = ".zubrun-200000000";
    enum Kind { FILE_LEFT, LOCKED, FOLDER, LINK };
    struct Case {
        std::string name;
        Kind kind;
        int stays;
    };
    const std::vector<Case> cases = {
        {"out.bin" + gone + "1", FILE_LEFT, 0},
        {"out.bin.zubrun-" + std::to_string(getpid()), FILE_LEFT, 0}, // an earlier process's
        {"out.bin.zubrun-0", FILE_LEFT, 0},
        {"out.bin.zubrun-" + std::to_string(getppid()), FILE_LEFT, 1}, // its process runs
        {"out.bin" + gone + "2", LOCKED, 1},
        {"out.bin" + gone + "3", FOLDER, 1},
        {"out.bin" + gone + "4", LINK, 1},
        {"other.bin" + gone + "5", FILE_LEFT, 1},
        {"out.bin.zubrun-12x", FILE_LEFT, 1},
        {"out.bin.zubrun-", FILE_LEFT, 1},
        {"out.bin.zubrun-12345678901", FILE_LEFT, 1},
        {"out.bin.zubrun-2000000006.png", FILE_LEFT, 1},
    };
    std::vector<int> locks;
    for (const Case& c : cases) {
        std::string path = folder + "/" + c.name;
        if (c.kind == FOLDER) {
            fs::create_directory(path);
        } else if (c.kind == LINK) {
            fs::create_symlink("out.bin" + gone + "1", path);
        } else {
            TestWriteFile(path, "left");
        }
        if (c.kind == LOCKED) {
            int fd = open(path.c_str(), O_RDONLY);
            ASSERT_EQ(flock(fd, LOCK_EX), 0);
            locks.push_back(fd);
        }
    }
    // More than any fixed number of names would allow.
    for (int i = 0; i < 150; i++) {
        TestWriteFile(target + ".zubrun-" + std::to_string(2100000000 + i), "left");
    }

    OutputFile out;
    ASSERT_EQ(OutputFileBegin(out, target), 1) << out.error;
    EXPECT_EQ(out.partialPath, target + ".zubrun-" + std::to_string(getpid()));
    EXPECT_EQ(TestReadFile(out.partialPath), "") << "made anew";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = folder + "/" + c.name;
        if (path != out.partialPath) {
            EXPECT_EQ(fs::exists(fs::symlink_status(path)), c.stays == 1);
        }
    }
    for (int i = 0; i < 150; i++) {
        EXPECT_FALSE(fs::exists(target + ".zubrun-" + std::to_string(2100000000 + i)));
    }
    // The new file is locked while it is open: another run leaves it alone.
    int fd = open(out.partialPath.c_str(), O_RDONLY);
    EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);
    ASSERT_EQ(OutputFileCommit(out, 0), 1) << out.error;
    EXPECT_EQ(out.keptPath, target);
    for (int lock : locks) {
        close(lock);
    }
}

// A file that a failure cut short is kept under a name that says so; the older complete file
// under the target's name stays.
TEST_F(OutputFileTest, CutShortIsKeptBesideTheTarget) {
    const std::string target = folder + "/sound.wav";
    TestWriteFile(target, "older and whole");
    TestWriteFile(folder + "/sound.cut.wav", "an earlier cut");
    OutputFile out;
    ASSERT_EQ(OutputFileBegin(out, target), 1) << out.error;
    ASSERT_EQ(OutputFileWrite(out, "the new one, cut", 16), 1);
    ASSERT_EQ(OutputFileKeepCut(out, 11), 1) << out.error;
    EXPECT_EQ(out.keptPath, folder + "/sound.cut.wav");
    EXPECT_EQ(TestReadFile(target), "older and whole");
    EXPECT_EQ(TestReadFile(folder + "/sound.cut.wav"), "the new one");
    EXPECT_EQ(Entries(), 2u);

    struct Case {
        const char* path;
        const char* cut;
    };
    const Case names[] = {
        {"a/sound.wav", "a/sound.cut.wav"},
        {"out", "out.cut"},
        {"a.b/out", "a.b/out.cut"},
        {"take.2.wav", "take.2.cut.wav"},
    };
    for (const Case& c : names) {
        EXPECT_EQ(OutputCutName(c.path), c.cut);
    }
}

// A write the file system refuses (a full disk) is an error with the system's reason, and
// nothing more reaches the file.
TEST_F(OutputFileTest, FullDiskIsAnError) {
    OutputFile out;
    // The stream is set by hand, without OutputFileBegin, so that writes reach a device that
    // reports a full disk.
    out.stream = std::fopen("/dev/full", "wb");
    ASSERT_NE(out.stream, nullptr);
    // Without buffering the device refuses the very first write. With a buffer the five bytes
    // would be accepted and the error would show only at a later flush.
    std::setvbuf(out.stream, nullptr, _IONBF, 0);
    EXPECT_EQ(OutputFileWrite(out, "bytes", 5), 0);
    EXPECT_EQ(out.error, "No space left on device");
    EXPECT_EQ(out.bytesWritten, 0u);
    // After a failure further writes are refused, and the first reason is kept.
    EXPECT_EQ(OutputFileWrite(out, "more", 4), 0);
    EXPECT_EQ(out.error, "No space left on device");
    // The test opened the stream itself and so closes it itself; there is no target to commit or
    // abandon.
    std::fclose(out.stream);
}

} // namespace
