// The audio output: the ring with its pre-roll, latency cap, underrun counting, mute and volume
// against a device whose buffers come back only when the test says so; the stream with its
// steering after the device's clock; the join of two runs; and the audio log.
#include "audio_out/audio_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "devices/dma.h"
#include "machine/frame_step.h"
#include "machine/machine_start.h"
#include "sound/audio_mixer.h"
#include "sound/opl2.h"
#include "sound/sound_blaster.h"
#include "tests/support/test_audio_device.h"
#include "tests/support/test_host.h"

namespace {

// A shared engine's buffer of `capacity` frames that plays only when the test calls Consume,
// as the engine takes a period's worth at each of its ticks.
class TestAudioStream : public AudioStream {
public:
    int openResult = 1;
    int capacity = 1764;
    int closed = 0;
    std::vector<AudioFrame> queued; // written and not played, oldest first
    std::vector<AudioFrame> played;
    int starvedTicks = 0; // ticks that found less than they wanted
    int engineFrames = 0; // frames the engine took into a period of its own and still plays

    int Open() override { return openResult; }
    int QueuedFrames() override { return static_cast<int>(queued.size()); }
    int FreeFrames() override { return capacity - static_cast<int>(queued.size()); }
    void Write(const AudioFrame* frames, int count) override {
        EXPECT_LE(count, FreeFrames());
        queued.insert(queued.end(), frames, frames + count);
    }
    void Close() override { closed = 1; }
    const char* Name() const override { return "test"; }
    int Starved() override { return queued.empty() && engineFrames == 0; }

    void Consume(int frames, bool keep = true) {
        if (frames > static_cast<int>(queued.size())) {
            starvedTicks++;
            frames = static_cast<int>(queued.size());
        }
        if (keep) {
            played.insert(played.end(), queued.begin(), queued.begin() + frames);
        }
        queued.erase(queued.begin(), queued.begin() + frames);
    }
};

// The queued amount below which the given fraction of the pushes saw less.
uint32_t QueuedAtFraction(const AudioQueueFigures& figures, double fraction) {
    uint64_t seen = 0;
    for (int v = 0; v < AUDIO_QUEUE_HISTOGRAM; v++) {
        seen += figures.counts[v];
        if (seen >= fraction * figures.samples) {
            return static_cast<uint32_t>(v);
        }
    }
    return 0;
}

class AudioOutputTest : public testing::Test {
protected:
    TestAudioDevice device;
    TestAudioStream stream;

    void SetUp() override {
        TestHostReset();
        ResetCpu(Cpu);
        MachinePowerOn();
        Sb = SbDsp{};
        Dma = DmaChannel{};
        Mixer = AudioMixer{};
        Output = AudioOutput{};
        SbReset();
        OplReset();
    }
    void TearDown() override {
        if (Output.device != nullptr) {
            AudioClose();
        }
    }

    // Pushes `frames` frames of a counting pattern straight into the output.
    static void Push(int frames, int16_t first = 1) {
        std::vector<AudioFrame> f(frames);
        for (int i = 0; i < frames; i++) {
            f[i].left = f[i].right = static_cast<int16_t>(first + i);
        }
        AudioSubmit(f.data(), frames);
    }
};

TEST_F(AudioOutputTest, DeviceStartsOnlyWithPreRollAndPlaysInOrder) {
    ASSERT_EQ(AudioOpen(&device), 1);
    Push(1000, 1);
    Push(2000, 1001);
    EXPECT_EQ(device.Queued(), 0);
    EXPECT_EQ(Output.ringCount, 3000);
    Push(700, 3001); // 3,700 frames: seven buffers' worth of 512
    EXPECT_EQ(device.Queued(), 7);
    EXPECT_EQ(Output.ringCount, 3700 - 7 * 512);
    // Playing: buffers that came back are refilled once the ring holds 512 frames.
    device.Consume(2);
    Push(300, 3701);
    EXPECT_EQ(device.Queued(), 5);
    Push(700, 4001);
    EXPECT_EQ(device.Queued(), 7);
    EXPECT_EQ(Output.ringCount, 4700 - 9 * 512);
    device.Consume(7);
    ASSERT_EQ(device.played.size(), 9u * 512);
    for (size_t i = 0; i < device.played.size(); i++) {
        ASSERT_EQ(device.played[i].left, static_cast<int16_t>(i + 1)) << i;
    }
    EXPECT_EQ(Output.droppedFrames, 0u);
}

TEST_F(AudioOutputTest, LatencyCapDropsTheOldestFramesInSteps) {
    ASSERT_EQ(AudioOpen(&device), 1);
    Push(3072, 1);
    Push(1024, 3073);
    ASSERT_EQ(device.Queued(), 8);
    Push(2048, 4097);
    EXPECT_EQ(Output.ringCount, 2048); // 4,096 + 2,048: exactly at the cap
    EXPECT_EQ(Output.droppedFrames, 0u);
    Push(100, 6145);
    EXPECT_EQ(Output.droppedFrames, 128u);
    EXPECT_EQ(Output.ringCount, 2020);
    device.Consume(8);
    Push(1052, 6245); // back to the pre-roll: six buffers
    device.Consume(6);
    ASSERT_EQ(device.played.size(), 14u * 512);
    // Frames 4,097..4,224 were cut; the rest follow on.
    EXPECT_EQ(device.played[4095].left, 4096);
    EXPECT_EQ(device.played[4096].left, 4097 + 128);
}

TEST_F(AudioOutputTest, RingOverflowKeepsTheNewestFrames) {
    ASSERT_EQ(AudioOpen(&device), 1);
    Push(20000, 1);
    // 3,616 frames overflowed the ring, then the cap cut it to 6,144 and 8 buffers started.
    EXPECT_EQ(Output.droppedFrames, 3616u + 10240u);
    EXPECT_EQ(device.Queued(), 8);
    EXPECT_EQ(Output.ringCount, 2048);
    device.Consume(1);
    EXPECT_EQ(device.played[0].left, static_cast<int16_t>(20000 - 6144 + 1));
}

TEST_F(AudioOutputTest, AJoinFadesTheOldRunOutAndTheNewOneIn) {
    ASSERT_EQ(AudioOpen(&device), 1);
    std::vector<AudioFrame> loud(4000, AudioFrame{1000, -1000});
    AudioSubmit(loud.data(), 4000); // seven buffers queued, 416 frames in the ring
    ASSERT_EQ(Output.ringCount, 416);
    AudioJoin();
    EXPECT_EQ(Output.ringCount, AUDIO_JOIN_FRAMES);
    EXPECT_EQ(Output.droppedFrames, 416u - AUDIO_JOIN_FRAMES);
    AudioSubmit(loud.data(), 2000);
    device.Consume(7);
    Push(3000, 0);
    device.Consume(8);
    // What was queued before the join plays as it was; then one fade down and one fade up.
    const std::vector<AudioFrame>& out = device.played;
    ASSERT_GE(out.size(), 7u * 512 + 2 * AUDIO_JOIN_FRAMES + 100);
    EXPECT_EQ(out[7 * 512 - 1].left, 1000);
    for (int i = 1; i < 2 * AUDIO_JOIN_FRAMES + 100; i++) {
        int step = std::abs(out[7 * 512 + i].left - out[7 * 512 + i - 1].left);
        EXPECT_LE(step, 1000 / AUDIO_JOIN_FRAMES + 1) << "frame " << i << " after the join";
    }
    EXPECT_LT(std::abs(out[7 * 512 + AUDIO_JOIN_FRAMES].left), 10);
    EXPECT_EQ(out[7 * 512 + 2 * AUDIO_JOIN_FRAMES].left, 1000);
    EXPECT_EQ(out[7 * 512 + 2 * AUDIO_JOIN_FRAMES].right, -1000);
}

TEST_F(AudioOutputTest, UnderrunsAreCountedAfterTheWarmUp) {
    ASSERT_EQ(AudioOpen(&device), 1);
    // The device plays everything it gets before the next push: every push finds it starved.
    for (int i = 0; i < 150; i++) {
        Push(512);
        device.Consume(8);
    }
    EXPECT_EQ(Output.pushes, 150u);
    EXPECT_EQ(Output.underruns, 80u);
    EXPECT_EQ(Output.underrunAt[0], 71u);
    EXPECT_EQ(Output.underrunAt[63], 134u);

    // Kept fed, it is never starved.
    Output = AudioOutput{};
    device = TestAudioDevice{};
    ASSERT_EQ(AudioOpen(&device), 1);
    for (int i = 0; i < 150; i++) {
        Push(512);
        device.Consume(device.Queued() > 6 ? 1 : 0);
    }
    EXPECT_EQ(Output.underruns, 0u);
}

TEST_F(AudioOutputTest, MuteFeedsSilenceAtTheSamePace) {
    ASSERT_EQ(AudioOpen(&device), 1);
    Push(3072, 1);
    AudioSetMute(1);
    Push(1024, 3073);
    AudioSetMute(0);
    device.Consume(1);
    Push(512, 4097);
    device.Consume(8);
    ASSERT_EQ(device.played.size(), 4608u);
    EXPECT_EQ(device.played[3071].left, 3072); // filled before the mute
    EXPECT_EQ(device.played[3072].left, 0);
    EXPECT_EQ(device.played[4095].right, 0);
    EXPECT_EQ(device.played[4096].left, 4097);
}

// The volume scales what the device plays from the next buffer on, in proportion and toward
// zero; the mix itself, and with it the staging buffer, keeps full loudness.
TEST_F(AudioOutputTest, VolumeScalesWhatTheDevicePlays) {
    struct {
        int percent;
        int16_t in, out;
    } cases[] = {
        {100, -32768, -32768}, {75, 32767, 24575}, {75, -32768, -24576}, {50, 1, 0},
        {50, -1, 0},           {25, 1000, 250},    {25, -1001, -250},    {0, 32767, 0},
        {150, 1000, 1000}, // held to 100
    };
    for (const auto& c : cases) {
        AudioSetVolume(c.percent);
        AudioFrame f = AudioOutputFrame(AudioFrame{c.in, c.in});
        EXPECT_EQ(f.left, c.out) << c.percent << "% of " << c.in;
        EXPECT_EQ(f.right, c.out) << c.percent << "% of " << c.in;
    }
    AudioSetVolume(25);
    AudioSetMute(1);
    EXPECT_EQ(AudioOutputFrame(AudioFrame{1000, -1000}).left, 0);
    AudioSetMute(0);

    AudioSetVolume(100);
    ASSERT_EQ(AudioOpen(&device), 1);
    Push(3072, 100);
    AudioSetVolume(50);
    Push(1024, 3172);
    device.Consume(8);
    ASSERT_EQ(device.played.size(), 4096u);
    EXPECT_EQ(device.played[3071].left, 3171); // queued before the change
    EXPECT_EQ(device.played[3072].left, 3172 / 2);
    EXPECT_EQ(device.played[4095].right, 4195 / 2);
    // The end of a run taken without the device goes through the same stage.
    Push(100, 1000);
    AudioFrame rest[100];
    ASSERT_EQ(AudioTakeUnsent(rest, 100), 100);
    EXPECT_EQ(rest[99].left, 1099 / 2);
}

TEST_F(AudioOutputTest, StreamStartsWithPreRollAndTakesWhatFits) {
    ASSERT_EQ(AudioOpenStream(&stream), 1);
    Push(600, 1);
    EXPECT_EQ(stream.QueuedFrames(), 0) << "below the pre-roll";
    Push(AUDIO_STREAM_PREROLL_FRAMES - 600, 601);
    EXPECT_EQ(stream.QueuedFrames(), AUDIO_STREAM_PREROLL_FRAMES);
    EXPECT_EQ(Output.ringCount, 0);
    // Playing: every push goes straight in, as far as the buffer has room; the rest waits in
    // the ring until the device asks for more.
    stream.capacity = 1000;
    Push(300, AUDIO_STREAM_PREROLL_FRAMES + 1);
    EXPECT_EQ(stream.QueuedFrames(), 1000);
    EXPECT_EQ(Output.ringCount, AUDIO_STREAM_PREROLL_FRAMES + 300 - 1000);
    stream.Consume(500);
    AudioServiceStream();
    EXPECT_EQ(Output.ringCount, 0);
    stream.Consume(stream.QueuedFrames());
    ASSERT_EQ(stream.played.size(), AUDIO_STREAM_PREROLL_FRAMES + 300u);
    for (size_t i = 0; i < stream.played.size(); i++) {
        ASSERT_EQ(stream.played[i].left, static_cast<int16_t>(i + 1)) << i;
    }
    // Run dry, a push goes on at once: an engine that reports nothing left may still be
    // playing from a buffer of its own. Only a device that has played everything counts an
    // underrun, once the warm-up is over.
    Output.pushes = AUDIO_WARMUP_PUSHES;
    stream.engineFrames = 441;
    Push(256);
    EXPECT_EQ(Output.underruns, 0u) << "the engine still plays";
    EXPECT_EQ(stream.QueuedFrames(), 256);
    stream.Consume(256);
    stream.engineFrames = 0;
    Push(256, 257);
    EXPECT_EQ(Output.underruns, 1u);
    EXPECT_EQ(Output.underrunAt[0], AUDIO_WARMUP_PUSHES + 2u);
    EXPECT_EQ(stream.QueuedFrames(), 256);
    EXPECT_EQ(Output.droppedFrames, 0u);
}

TEST_F(AudioOutputTest, StreamCapDropsTheOldestFrames) {
    ASSERT_EQ(AudioOpenStream(&stream), 1);
    stream.capacity = 1024;
    Push(1024, 1); // the device full
    Push(1000, 1025);
    // 1,024 queued: the ring may hold the rest of the cap; the oldest go, in steps of 64.
    const int room = AUDIO_STREAM_CAP_FRAMES - 1024;
    const int dropped = (1000 - room + 63) / 64 * 64;
    EXPECT_EQ(Output.droppedFrames, static_cast<uint32_t>(dropped));
    EXPECT_EQ(Output.ringCount, 1000 - dropped);
    stream.Consume(1000);
    AudioServiceStream();
    stream.Consume(stream.QueuedFrames());
    ASSERT_EQ(stream.played.size(), 1024u + 1000u - dropped);
    EXPECT_EQ(stream.played[1023].left, 1024);
    EXPECT_EQ(stream.played[1024].left, 1025 + dropped);
}

// A start that queued far too much (the machine catching up while the window opened) is
// brought back at once rather than a few frames a second.
TEST_F(AudioOutputTest, StreamLeavesALargeExcessOutInOneGo) {
    ASSERT_EQ(AudioOpenStream(&stream), 1);
    Push(1100);
    // A second of pushes, each played as it comes: the least queued stays at 1,100. The last
    // push closes the second, and its own frames are the first to be left out.
    for (int i = 0; i < 140; i++) {
        Push(315);
        stream.Consume(315, false);
    }
    const int excess = 1100 - AUDIO_STREAM_HIGH_FRAMES;
    EXPECT_EQ(Output.steer.owed, -excess + 315);
    Push(315);
    Push(315);
    Push(315);
    // All but the last few frames of the excess are gone; those follow spread out, as a small
    // correction does.
    EXPECT_EQ(Output.steeredFrames, static_cast<uint32_t>(excess - AUDIO_STREAM_STEER_MAX_FRAMES));
    EXPECT_EQ(stream.QueuedFrames(),
              1100 - 315 + 4 * 315 - (excess - AUDIO_STREAM_STEER_MAX_FRAMES));
    EXPECT_EQ(Output.droppedFrames, 0u);
}

// Ten minutes of a game's sound: a video frame's bursts of sound paced by the host's clock,
// against an engine that takes 441 frames every 10 ms of its own clock, which runs a little
// fast or slow. The stream must never run dry, drop nothing, and stay near 30 ms.
TEST_F(AudioOutputTest, StreamFollowsTheDevicesClockForTenMinutes) {
    const double VIDEO_FRAME_MICROS = 1e6 / 70.086;
    for (double drift : {0.0, 150e-6, -150e-6}) {
        SCOPED_TRACE(drift);
        Output = AudioOutput{};
        stream = TestAudioStream{};
        ASSERT_EQ(AudioOpenStream(&stream), 1);
        double nextTick = 0;
        bool ticking = false;
        uint64_t produced = 0;
        uint32_t lcg = 12345;
        for (uint64_t frame = 1; frame <= 70086ull * 600 / 1000; frame++) {
            // The frame's sound comes at its start, up to 3 ms late on a busy machine.
            lcg = lcg * 1103515245u + 12345u;
            const double at = frame * VIDEO_FRAME_MICROS + (lcg >> 16) % 3000;
            while (nextTick <= at) {
                // The engine ticks from the stream's start on.
                ticking = ticking || stream.QueuedFrames() > 0;
                if (ticking) {
                    stream.Consume(441, false);
                }
                nextTick += 10000.0 * (1 + drift);
                AudioServiceStream();
            }
            const uint64_t total = frame * 44100 * 1000 / 70086;
            std::vector<AudioFrame> f(total - produced);
            const int half = static_cast<int>(f.size() / 2);
            AudioSubmit(f.data(), half);
            AudioSubmit(f.data() + half, static_cast<int>(f.size()) - half);
            produced = total;
        }
        EXPECT_EQ(stream.starvedTicks, 0);
        EXPECT_EQ(Output.underruns, 0u);
        EXPECT_EQ(Output.droppedFrames, 0u);
        // About 30 ms at most (35 ms), 26 ms in the middle.
        EXPECT_LE(QueuedAtFraction(Output.queue, 0.99), 1544u);
        EXPECT_LE(AudioQueueMedian(Output.queue), 1147u);
        // Without drift a correction is rare; with it, about as many frames as the clocks
        // differ by (90,000 in ten minutes at 150 parts per million).
        if (drift == 0) {
            EXPECT_LT(Output.steeredFrames, 200u);
        } else {
            EXPECT_NEAR(Output.steeredFrames, 3969.0, 400.0);
        }
        AudioClose();
    }
}

TEST_F(AudioOutputTest, NoDeviceMeansNoSoundAndNoCounting) {
    EXPECT_EQ(AudioOpen(nullptr), 0);
    device.openResult = 0;
    EXPECT_EQ(AudioOpen(&device), 0);
    Push(5000);
    AudioAdvanceTo(PIT_TICKS_PER_SECOND);
    EXPECT_EQ(Output.pushes, 0u);
    EXPECT_EQ(Output.ringCount, 0);
    AudioClose();
    EXPECT_EQ(device.closed, 0);
}

TEST_F(AudioOutputTest, AudioLogWritesTheCountersAtClose) {
    const std::string folder = TestTempFolder("audiolog");
    const std::string path = folder + "/audiolog.txt";
    ASSERT_EQ(AudioOpen(&device), 1);
    for (int i = 0; i < 73; i++) {
        Push(512);
        device.Consume(8);
    }
    Push(20000); // overflow and cap: 3,616 + 10,240 dropped
    AudioSetLogPath(path.c_str());
    testing::internal::CaptureStderr();
    AudioClose();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(device.closed, 1);
    EXPECT_EQ(Output.device, nullptr);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // The queue after each push: 512 while the device waits for its pre-roll, 3,072 when it
    // starts, 6,144 once the cap has cut the overflow.
    EXPECT_EQ(text.str(),
              "output buffers pushes 74 dropped_frames 14368 underruns 4 queued_min 512 "
              "queued_median 1536 queued_max 6144 steered_frames 0\n71 72 73 74 ");

    // A log that cannot be written is reported, and the device closes all the same: a file
    // that cannot be made, and one whose writes fail only when it is closed (a full disk).
    struct Case {
        const char* path;
        const char* reason;
    };
    for (const Case& c : {Case{"/nonexistent-folder/zub/audio.txt", "No such file or directory"},
                          Case{"/dev/full", "No space left on device"}}) {
        SCOPED_TRACE(c.path);
        Output = AudioOutput{};
        device = TestAudioDevice{};
        ASSERT_EQ(AudioOpen(&device), 1);
        Push(512);
        AudioSetLogPath(c.path);
        testing::internal::CaptureStderr();
        AudioClose();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("audio: cannot write the audio log ") + c.path + ": " + c.reason +
                      "\n");
        EXPECT_EQ(device.closed, 1);
        EXPECT_EQ(Output.device, nullptr);
    }
    TestRemoveFolder(folder);
}

} // namespace
