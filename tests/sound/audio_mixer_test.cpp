// The audio timeline and output: frame times, what a frame mixes, the staging buffer, and the
// output ring with its pre-roll, latency cap, underrun counting and mute against a device whose
// buffers come back only when the test says so.
#include "sound/audio_mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "amiga/tfmx.h"
#include "cpu/cpu.h"
#include "devices/dma.h"
#include "devices/pic.h"
#include "devices/pit.h"
#include "machine/frame_step.h"
#include "machine/machine_start.h"
#include "machine/ports.h"
#include "sound/opl2.h"
#include "sound/sound_blaster.h"
#include "tests/support/test_host.h"
#include "tests/support/tfmx_builder.h"

namespace {

// An output device that plays nothing by itself: a queued buffer comes back when the test
// calls Consume.
class TestAudioDevice : public AudioDevice {
public:
    int openResult = 1;
    int closed = 0;
    bool busy[AUDIO_DEVICE_BUFFERS] = {};
    std::vector<int> queueOrder;    // buffer indices in the order they were queued
    std::vector<AudioFrame> played; // frames of consumed buffers, in playing order
    std::vector<std::vector<AudioFrame>> pending;

    int Open() override { return openResult; }
    int BufferFree(int index) override { return !busy[index]; }
    void BufferQueue(int index, const AudioFrame* frames) override {
        EXPECT_FALSE(busy[index]);
        busy[index] = true;
        queueOrder.push_back(index);
        pending.emplace_back(frames, frames + AUDIO_BUFFER_FRAMES);
    }
    void Close() override { closed = 1; }

    int Queued() const {
        int n = 0;
        for (bool b : busy) {
            n += b;
        }
        return n;
    }
    // The device finishes its oldest `buffers` queued buffers.
    void Consume(int buffers) {
        for (int k = 0; k < buffers && !pending.empty(); k++) {
            played.insert(played.end(), pending.front().begin(), pending.front().end());
            pending.erase(pending.begin());
            int index = queueOrder[queueOrder.size() - pending.size() - 1];
            busy[index] = false;
        }
    }
};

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

class AudioMixerTest : public testing::Test {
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
        // A silent chip skipped by an earlier test must not stay skipped.
        OplReset();
    }
    void TearDown() override {
        if (Output.device != nullptr) {
            AudioClose();
        }
    }

    // Advances the mixer to `to` in small steps and returns the left channel of every frame
    // produced, read from the staging buffer before it is reused.
    static std::vector<int16_t> Render(uint64_t to, uint64_t step = 500) {
        std::vector<int16_t> out;
        uint64_t t = AudioFrameTime(Mixer.sampleIndex);
        while (t < to) {
            t = std::min(t + step, to);
            const int from = Mixer.staged;
            const uint64_t before = Mixer.sampleIndex;
            AudioAdvanceTo(t);
            for (uint64_t i = 0; i < Mixer.sampleIndex - before; i++) {
                out.push_back(Mixer.staging[from + i].left);
            }
        }
        return out;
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

TEST_F(AudioMixerTest, OneEmulatedSecondHasExactly44100Frames) {
    EXPECT_EQ(AudioFrameTime(0), 0u);
    EXPECT_EQ(AudioFrameTime(1), 27u);
    EXPECT_EQ(AudioFrameTime(44100), PIT_TICKS_PER_SECOND);
    EXPECT_EQ(AudioFrameTime(44100ull * 3600 * 24 * 365), PIT_TICKS_PER_SECOND * 3600 * 24 * 365);

    AudioAdvanceTo(PIT_TICKS_PER_SECOND - 1);
    EXPECT_EQ(Mixer.sampleIndex, 44100u);
    // Ten seconds in uneven steps, the way frame slices come.
    for (uint64_t now = PIT_TICKS_PER_SECOND; now < 10 * PIT_TICKS_PER_SECOND; now += 17023) {
        AudioAdvanceTo(now);
    }
    AudioAdvanceTo(10 * PIT_TICKS_PER_SECOND - 1);
    EXPECT_EQ(Mixer.sampleIndex, 441000u);
    // The OPL chip ran at its own rate, one sample every 24 ticks.
    EXPECT_EQ(Mixer.oplNext, AudioFrameTime(440999) / 24 * 24 + 24);
}

TEST_F(AudioMixerTest, EarlierOrRepeatedTimesProduceNothing) {
    AudioAdvanceTo(1000);
    const uint64_t produced = Mixer.sampleIndex;
    EXPECT_EQ(produced, 37u); // frame 36 is at tick 974, frame 37 at 1001
    AudioAdvanceTo(1000);
    AudioAdvanceTo(500);
    AudioAdvanceTo(AudioFrameTime(produced) - 1);
    EXPECT_EQ(Mixer.sampleIndex, produced);
    AudioAdvanceTo(AudioFrameTime(produced));
    EXPECT_EQ(Mixer.sampleIndex, produced + 1);
}

TEST_F(AudioMixerTest, BlockEndingAtAFrameTimeIsFinishedBeforeThatFrame) {
    // An auto-init transfer over a DMA buffer whose first half is silence and whose second half
    // is loud. The first block plays the silent half and ends exactly at frame k: frame k must
    // already come from the loud half.
    for (uint32_t i = 0; i < 64; i++) {
        GuestMemory[0x9000 + i] = i < 32 ? 0x80 : 0xFF;
    }
    DmaPortWrite(0x0B, 0x59);
    DmaPortWrite(0x0C, 0);
    DmaPortWrite(0x02, 0x00);
    DmaPortWrite(0x02, 0x90);
    DmaPortWrite(0x03, 63);
    DmaPortWrite(0x03, 0);
    DmaPortWrite(0x0A, 0x01);
    const uint64_t k = 5000;
    const uint64_t blockTicks = (32 * PIT_TICKS_PER_SECOND + 11024) / 11025;
    const uint64_t start = AudioFrameTime(k) - blockTicks;
    AudioAdvanceTo(start);
    Cpu.cycles = CyclesAt(start);
    for (uint8_t b : {0xD1, 0x48, 0x1F, 0x00, 0x1C}) {
        SbPortWrite(0x22C, b);
    }
    ASSERT_EQ(Sb.blockEnd, AudioFrameTime(k));

    AudioAdvanceTo(AudioFrameTime(k) - 1);
    EXPECT_FALSE(Pic.irr & 0x80);
    ASSERT_EQ(Mixer.sampleIndex, k);
    const int slot = Mixer.staged;
    const int16_t before =
        Mixer.staging[(slot + AUDIO_STAGING_FRAMES - 1) % AUDIO_STAGING_FRAMES].left;
    AudioAdvanceTo(AudioFrameTime(k));
    EXPECT_TRUE(Pic.irr & 0x80);
    EXPECT_EQ(before, 0);
    // (FFh - 128) x 200 through the DC blocker and the low-pass's first step.
    EXPECT_EQ(Mixer.staging[slot].left, static_cast<int16_t>(25400 * 0.575f));
}

TEST_F(AudioMixerTest, SpeakerSquareWaveAndItsInaudiblePeriods) {
    struct Case {
        uint32_t period;
        int expectedCycles; // full square-wave cycles in one second
    };
    for (const Case& c : {Case{1193, 1000}, Case{2712, 440}, Case{40, 0}, Case{12, 0}}) {
        SCOPED_TRACE(c.period);
        SetUp();
        Speaker.gate = 1;
        Speaker.period = c.period;
        Render(PIT_TICKS_PER_SECOND / 10); // let the DC blocker settle
        std::vector<int16_t> out = Render(PIT_TICKS_PER_SECOND * 11 / 10);
        int rising = 0;
        int peak = 0;
        for (size_t i = 1; i < out.size(); i++) {
            rising += out[i - 1] < 0 && out[i] >= 0;
            peak = std::max(peak, std::abs(int(out[i])));
        }
        EXPECT_NEAR(rising, c.expectedCycles, 2);
        if (c.expectedCycles) {
            EXPECT_GT(peak, 2500);
        } else {
            EXPECT_EQ(peak, 0);
        }
    }
    // Gate closed: silence whatever the period.
    SetUp();
    Speaker.gate = 0;
    Speaker.period = 1193;
    for (int16_t v : Render(PIT_TICKS_PER_SECOND / 10)) {
        ASSERT_EQ(v, 0);
    }
}

TEST_F(AudioMixerTest, OplToneReachesTheOutput) {
    OplWriteRegister(0x23, 0x21, 0);
    OplWriteRegister(0x63, 0xF0, 0);
    OplWriteRegister(0x60, 0x00, 0);
    OplWriteRegister(0xA0, 0x98, 0);
    OplWriteRegister(0xB0, 0x31, 0);
    std::vector<int16_t> out = Render(2 * PIT_TICKS_PER_SECOND - 1);
    ASSERT_EQ(out.size(), 88200u);
    int rising = 0, peak = 0;
    for (size_t i = 44100; i < out.size(); i++) {
        rising += out[i - 1] < 0 && out[i] >= 0;
        peak = std::max(peak, std::abs(int(out[i])));
    }
    EXPECT_NEAR(rising, 310, 1); // 309.51 Hz
    // Six times the chip's full level, a little less after the low-pass.
    EXPECT_GT(peak, 6 * 4084 * 0.95);
    EXPECT_LE(peak, 6 * 4085);
    // The chip is sampled every 24 ticks up to the newest frame's time.
    const uint64_t last = AudioFrameTime(Mixer.sampleIndex - 1);
    EXPECT_LE(Mixer.oplLast, last);
    EXPECT_GT(Mixer.oplLast + 24, last);
    EXPECT_EQ(Mixer.oplNext, Mixer.oplLast + 24);
    EXPECT_EQ(Opl.sampleCounter, Mixer.oplNext / 24);
}

TEST_F(AudioMixerTest, AmigaModeHearsOnlyTheTfmxPair) {
    // The same song twice in Amiga mode, once with the Sound Blaster playing loudly: the output
    // is the player's stereo pair either way. In DOS mode the song is not heard.
    const std::vector<uint8_t> mdat = BuildTfmxModule(TfmxDemoModule());
    const std::vector<uint8_t> smpl = BuildTfmxSamples(4096);
    auto run = [&](int musicSource, bool blaster) {
        SetUp();
        EXPECT_EQ(TfmxLoad(mdat.data(), static_cast<uint32_t>(mdat.size()), smpl.data(),
                           static_cast<uint32_t>(smpl.size())),
                  1);
        TfmxStartSong(0);
        MixerMusicSource = musicSource;
        if (blaster) {
            Sb.speakerOn = 1;
            Sb.dacLevel = 0xF0; // a loud direct-DAC level
        }
        std::vector<AudioFrame> frames;
        uint64_t t = 0;
        while (frames.size() < 20000) {
            t += 500;
            const int from = Mixer.staged;
            const uint64_t before = Mixer.sampleIndex;
            AudioAdvanceTo(t);
            for (uint64_t i = 0; i < Mixer.sampleIndex - before; i++) {
                frames.push_back(Mixer.staging[from + i]);
            }
        }
        TfmxStopAll();
        return frames;
    };
    const std::vector<AudioFrame> quiet = run(1, false);
    const std::vector<AudioFrame> loud = run(1, true);
    int sides = 0;
    for (size_t i = 0; i < quiet.size(); i++) {
        ASSERT_EQ(quiet[i].left, loud[i].left) << i;
        ASSERT_EQ(quiet[i].right, loud[i].right) << i;
        sides += quiet[i].left != quiet[i].right;
    }
    EXPECT_GT(sides, 1000) << "the player's voices are panned";

    const std::vector<AudioFrame> dos = run(0, false);
    for (const AudioFrame& f : dos) {
        ASSERT_EQ(f.left, 0);
        ASSERT_EQ(f.right, 0);
    }
}

TEST_F(AudioMixerTest, StagedFramesArePushedFrom256On) {
    ASSERT_EQ(AudioOpen(&device), 1);
    AudioAdvanceTo(AudioFrameTime(254)); // 255 frames
    EXPECT_EQ(Mixer.staged, 255);
    EXPECT_EQ(Output.pushes, 0u);
    AudioAdvanceTo(AudioFrameTime(255));
    EXPECT_EQ(Mixer.staged, 0);
    EXPECT_EQ(Output.pushes, 1u);
    EXPECT_EQ(Output.ringCount, 256);
    // A long advance pushes every 2,048 frames on the way and the rest at the end.
    AudioAdvanceTo(AudioFrameTime(256 + 5000 - 1));
    EXPECT_EQ(Output.pushes, 4u);
    EXPECT_EQ(Output.ringCount + Output.droppedFrames + device.Queued() * 512, 5256u);
}

TEST_F(AudioMixerTest, DeviceStartsOnlyWithPreRollAndPlaysInOrder) {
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

TEST_F(AudioMixerTest, LatencyCapDropsTheOldestFramesInSteps) {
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

TEST_F(AudioMixerTest, RingOverflowKeepsTheNewestFrames) {
    ASSERT_EQ(AudioOpen(&device), 1);
    Push(20000, 1);
    // 3,616 frames overflowed the ring, then the cap cut it to 6,144 and 8 buffers started.
    EXPECT_EQ(Output.droppedFrames, 3616u + 10240u);
    EXPECT_EQ(device.Queued(), 8);
    EXPECT_EQ(Output.ringCount, 2048);
    device.Consume(1);
    EXPECT_EQ(device.played[0].left, static_cast<int16_t>(20000 - 6144 + 1));
}

TEST_F(AudioMixerTest, AJoinFadesTheOldRunOutAndTheNewOneIn) {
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

TEST_F(AudioMixerTest, UnderrunsAreCountedAfterTheWarmUp) {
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

TEST_F(AudioMixerTest, MuteFeedsSilenceAtTheSamePace) {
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
TEST_F(AudioMixerTest, VolumeScalesWhatTheDevicePlays) {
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

TEST_F(AudioMixerTest, StreamStartsWithPreRollAndTakesWhatFits) {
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

TEST_F(AudioMixerTest, StreamCapDropsTheOldestFrames) {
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
TEST_F(AudioMixerTest, StreamLeavesALargeExcessOutInOneGo) {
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
TEST_F(AudioMixerTest, StreamFollowsTheDevicesClockForTenMinutes) {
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

TEST_F(AudioMixerTest, NoDeviceMeansNoSoundAndNoCounting) {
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

TEST_F(AudioMixerTest, AudioLogWritesTheCountersAtClose) {
    const std::string folder = TestTempFolder("audiolog");
    const std::string path = folder + "/audiolog.txt";
    ASSERT_EQ(AudioOpen(&device), 1);
    for (int i = 0; i < 73; i++) {
        Push(512);
        device.Consume(8);
    }
    Push(20000); // overflow and cap: 3,616 + 10,240 dropped
    Output.counterLogPath = path.c_str();
    AudioClose();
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

    // A path that cannot be written is ignored.
    Output = AudioOutput{};
    ASSERT_EQ(AudioOpen(&device), 1);
    Output.counterLogPath = "/nonexistent-folder/zub/audio.txt";
    AudioClose();
    TestRemoveFolder(folder);
}

} // namespace
