// The runner's output files: which targets may be written, and that a target changes only when
// a complete file takes its name.
#include "runner/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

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
    // Relative link texts are resolved from the link's own folder, so "file" means the one created
    // above.
    fs::create_symlink("file", folder + "/to-file");
    fs::create_symlink("nothing", folder + "/dangling");
    fs::create_symlink("dir", folder + "/to-dir");
    fs::create_symlink("/dev/null", folder + "/to-device");
    fs::create_symlink("loop-b", folder + "/loop-a");
    fs::create_symlink("loop-a", folder + "/loop-b");
    struct Case {
        std::string target;
        int usable;
        const char* error; // part of the message
    };
    // A link is judged by what it finally leads to: a regular file or a name still free is usable,
    // a folder or device is not. The two loop links point at each other, so they have no end and
    // get their own message.
    const Case cases[] = {
        {folder + "/new.png", 1, ""},
        {folder + "/file", 1, ""},
        {folder + "/to-file", 1, ""},
        {folder + "/dangling", 1, ""},
        {folder + "/dir", 0, "is not a regular file"},
        {folder + "/fifo", 0, "is not a regular file"},
        {folder + "/to-dir", 0, "is not a regular file"},
        {folder + "/to-device", 0, "is not a regular file"},
        {"/dev/null", 0, "is not a regular file"},
        {folder + "/loop-a", 0, "too many levels of symbolic links"},
        {"", 0, "an empty file name"},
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
