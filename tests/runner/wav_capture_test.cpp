// The WAV-writing output device: the file format, every frame when run as fast as possible,
// and in real time the silence of a starved device and the unplayed end dropped at close.
#include "runner/wav_capture.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/test_host.h"

namespace {

struct WavFile {
    std::vector<uint8_t> bytes;
    uint32_t U32(size_t at) const {
        return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
               static_cast<uint32_t>(bytes[at + 3]) << 24;
    }
    uint16_t U16(size_t at) const { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); }
    size_t Frames() const { return (bytes.size() - 44) / 4; }
    int16_t Left(size_t frame) const { return static_cast<int16_t>(U16(44 + 4 * frame)); }
    int16_t Right(size_t frame) const { return static_cast<int16_t>(U16(46 + 4 * frame)); }
};

WavFile ReadWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return WavFile{std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})};
}

std::vector<AudioFrame> Buffer(int16_t first) {
    std::vector<AudioFrame> frames(AUDIO_BUFFER_FRAMES);
    for (int i = 0; i < AUDIO_BUFFER_FRAMES; i++) {
        frames[i].left = static_cast<int16_t>(first + i);
        frames[i].right = static_cast<int16_t>(-first - i);
    }
    return frames;
}

class WavCaptureTest : public testing::Test {
protected:
    std::string folder;
    std::string path;
    void SetUp() override {
        TestHostReset();
        folder = TestTempFolder("wav-capture");
        path = folder + "/capture.wav";
    }
    void TearDown() override { TestRemoveFolder(folder); }
};

TEST_F(WavCaptureTest, AsFastAsPossibleKeepsEveryFrame) {
    WavCaptureDevice device(path, 0);
    ASSERT_EQ(device.Open(), 1);
    for (int i = 0; i < AUDIO_DEVICE_BUFFERS; i++) {
        EXPECT_TRUE(device.BufferFree(i));
    }
    device.BufferQueue(0, Buffer(1).data());
    device.BufferQueue(0, Buffer(513).data());
    std::vector<AudioFrame> tail = Buffer(1025);
    device.Append(tail.data(), 100);
    device.Close();

    WavFile wav = ReadWav(path);
    ASSERT_EQ(wav.bytes.size(), 44u + 4 * 1124);
    EXPECT_EQ(std::string(wav.bytes.begin(), wav.bytes.begin() + 4), "RIFF");
    EXPECT_EQ(wav.U32(4), 36u + 4 * 1124);
    EXPECT_EQ(std::string(wav.bytes.begin() + 8, wav.bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(wav.U32(16), 16u);
    EXPECT_EQ(wav.U16(20), 1); // PCM
    EXPECT_EQ(wav.U16(22), 2); // stereo
    EXPECT_EQ(wav.U32(24), 44100u);
    EXPECT_EQ(wav.U32(28), 176400u);
    EXPECT_EQ(wav.U16(32), 4);
    EXPECT_EQ(wav.U16(34), 16);
    EXPECT_EQ(std::string(wav.bytes.begin() + 36, wav.bytes.begin() + 40), "data");
    EXPECT_EQ(wav.U32(40), 4u * 1124);
    for (size_t i = 0; i < wav.Frames(); i++) {
        ASSERT_EQ(wav.Left(i), static_cast<int16_t>(i + 1)) << i;
        ASSERT_EQ(wav.Right(i), static_cast<int16_t>(-1 - static_cast<int>(i))) << i;
    }
}

TEST_F(WavCaptureTest, RealTimeIsWhatAListenerHears) {
    TestHost.nowMicros = 1000000;
    WavCaptureDevice device(path, 1);
    ASSERT_EQ(device.Open(), 1);
    // 100 ms of nothing, then two buffers back to back.
    TestHost.nowMicros += 100000;
    device.BufferQueue(0, Buffer(1).data());
    device.BufferQueue(1, Buffer(513).data());
    EXPECT_EQ(device.FramesWritten(), 4410u + 1024);
    EXPECT_FALSE(device.BufferFree(0));
    TestHost.nowMicros += 11610; // 512 frames later
    EXPECT_TRUE(device.BufferFree(0));
    EXPECT_FALSE(device.BufferFree(1));
    // Starved for a while: the gap is silence.
    TestHost.nowMicros += 100000;
    EXPECT_TRUE(device.BufferFree(1));
    device.BufferQueue(2, Buffer(1025).data());
    // Closed halfway through that buffer: the rest is not heard.
    TestHost.nowMicros += 5805;
    device.Close();

    WavFile wav = ReadWav(path);
    const size_t gapEnd = (100000 + 11610 + 100000) * 441 / 10000; // frames by the third buffer
    ASSERT_EQ(wav.Frames(), gapEnd + 256);
    EXPECT_EQ(wav.U32(40), 4 * wav.Frames());
    EXPECT_EQ(wav.Left(0), 0);
    EXPECT_EQ(wav.Left(4409), 0);
    EXPECT_EQ(wav.Left(4410), 1);
    EXPECT_EQ(wav.Left(4410 + 1023), 1024);
    EXPECT_EQ(wav.Left(4410 + 1024), 0);
    EXPECT_EQ(wav.Left(gapEnd - 1), 0);
    EXPECT_EQ(wav.Left(gapEnd), 1025);
    EXPECT_EQ(wav.Left(gapEnd + 255), 1025 + 255);
}

// The file is made beside its target and replaces it only when finished.
TEST_F(WavCaptureTest, TargetIsReplacedOnlyWhenClosed) {
    TestWriteFile(path, "an older capture");
    WavCaptureDevice device(path, 0);
    ASSERT_EQ(device.Open(), 1);
    device.BufferQueue(0, Buffer(1).data());
    EXPECT_EQ(TestReadFile(path), "an older capture");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2);
    device.Close();
    EXPECT_FALSE(device.Failed());
    EXPECT_EQ(ReadWav(path).Frames(), 512u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

// Writes that fail part-way (here a limit on the size of files, as a full disk would): the file
// keeps the whole frames that reached it and its header counts exactly those, under the name of
// a file cut short, and the older capture under the target's name stays; when not even the
// header fits, no file is made at all. Each case runs in a child process of its own, whose
// limit applies to every file it writes.
TEST_F(WavCaptureTest, FailedWritesLeaveAHeaderThatMatchesTheData) {
    struct Case {
        const char* what;
        rlim_t limitBytes;
        int opens;
        size_t framesKept; // with the file's size 44 + 4 x this
    };
    const Case cases[] = {
        {"cut inside the 101st frame", 44 + 4 * 100 + 2, 1, 100},
        {"cut after the 300th frame", 44 + 4 * 300, 1, 300},
        {"cut inside the header", 20, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string cut = folder + "/capture.cut.wav";
        std::filesystem::remove(cut);
        TestWriteFile(path, "an older capture");
        pid_t pid = fork();
        if (pid == 0) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit = {c.limitBytes, c.limitBytes};
            setrlimit(RLIMIT_FSIZE, &limit);
            WavCaptureDevice device(path, 0);
            int opened = device.Open();
            device.BufferQueue(0, Buffer(1).data());
            device.Close();
            int ok = opened == c.opens && device.Failed() && device.Kept() == c.opens &&
                     device.FramesOnDisk() == c.framesKept &&
                     device.KeptPath() == (c.opens ? cut : "");
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "what the child's device said";
        EXPECT_EQ(TestReadFile(path), "an older capture");
        if (!c.opens) {
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
            continue;
        }
        WavFile wav = ReadWav(cut);
        ASSERT_EQ(wav.bytes.size(), 44 + 4 * c.framesKept);
        EXPECT_EQ(wav.U32(4), 36 + 4 * c.framesKept);
        EXPECT_EQ(wav.U32(40), 4 * c.framesKept);
        EXPECT_EQ(wav.Left(c.framesKept - 1), static_cast<int16_t>(c.framesKept));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2);
    }
}

TEST_F(WavCaptureTest, FolderIsNoTarget) {
    WavCaptureDevice device(folder, 0);
    EXPECT_EQ(device.Open(), 0);
    EXPECT_NE(device.ErrorText().find(folder + " is a folder"), std::string::npos)
        << device.ErrorText();
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST_F(WavCaptureTest, UnwritablePathOpensNothing) {
    WavCaptureDevice device("/nonexistent-folder/zub/out.wav", 0);
    EXPECT_EQ(device.Open(), 0);
    device.BufferQueue(0, Buffer(1).data());
    device.Close();
    EXPECT_EQ(device.FramesWritten(), 0u);
    EXPECT_EQ(AudioOpen(&device), 0);
}

} // namespace
