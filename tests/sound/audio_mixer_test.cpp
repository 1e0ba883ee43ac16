// The audio timeline and the mixer: frame times, what a frame mixes, Sound Blaster block ends
// in time order, and the staging buffer with its pushes to the output.
#include "sound/audio_mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "amiga/tfmx.h"
#include "audio_out/audio_output.h"
#include "cpu/cpu.h"
#include "devices/dma.h"
#include "devices/pic.h"
#include "devices/pit.h"
#include "machine/frame_step.h"
#include "machine/machine_start.h"
#include "machine/ports.h"
#include "sound/opl2.h"
#include "sound/sound_blaster.h"
#include "tests/support/test_audio_device.h"
#include "tests/support/test_host.h"
#include "tests/support/tfmx_builder.h"

namespace {

class AudioMixerTest : public testing::Test {
protected:
    TestAudioDevice device;

    void SetUp() override {
        TestHostReset();
        ResetCpu(Cpu);
        MachinePowerOn();
        Sb = SbDsp{};
        Dma = DmaChannel{};
        Mixer = AudioMixer{};
        MixerFilter = MixerFilters{};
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
    // Frame k's PIT time lies 0.9989 of a tick before the frame's exact time (0.037 frame).
    const uint64_t k = 4975;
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
    // The step to (FFh - 128) x 200 is centred on frame k's PIT time, 0.037 frame before the
    // frame: the frame that comes out AUDIO_KERNEL_DELAY frames later is a little over half way
    // up (53 %; a step a tick late would be under half way), the one before it near silence.
    AudioAdvanceTo(AudioFrameTime(k + AUDIO_KERNEL_DELAY));
    const int16_t halfWay = Mixer.staging[slot + AUDIO_KERNEL_DELAY].left;
    EXPECT_GT(halfWay, 25400 * 0.52);
    EXPECT_LT(halfWay, 25400 * 0.56);
    EXPECT_LT(std::abs(Mixer.staging[slot + AUDIO_KERNEL_DELAY - 1].left), 25400 / 5);
}

TEST_F(AudioMixerTest, AutoInitBlocksFollowEachOtherWithoutAGap) {
    // Short blocks of a constant loud byte, ending between frames: the card's level holds
    // through every block end, so the output is a single step decaying through the DC blocker,
    // with no dip where one block gives way to the next.
    for (uint32_t i = 0; i < 64; i++) {
        GuestMemory[0x9000 + i] = 0xFF;
    }
    DmaPortWrite(0x0B, 0x59);
    DmaPortWrite(0x0C, 0);
    DmaPortWrite(0x02, 0x00);
    DmaPortWrite(0x02, 0x90);
    DmaPortWrite(0x03, 63);
    DmaPortWrite(0x03, 0);
    DmaPortWrite(0x0A, 0x01);
    for (uint8_t b : {0xD1, 0x48, 0x1C, 0x00, 0x1C}) {
        SbPortWrite(0x22C, b); // blocks of 29 bytes at 11,025 Hz: 3,139 ticks, 116.0 frames
    }
    std::vector<int16_t> out = Render(40 * (29 * PIT_TICKS_PER_SECOND / 11025), 700);
    ASSERT_GT(out.size(), 4000u);
    int worst = 0;
    for (size_t i = 100; i < out.size(); i++) {
        worst = std::max(worst, std::abs(out[i] - out[i - 1]));
    }
    EXPECT_LT(worst, 100) << "the DC blocker's decay is at most 73 a frame";
}

TEST_F(AudioMixerTest, CommandsChangeTheLevelAtTheirOwnTime) {
    // A command changes a source's level in the middle of a slice, long after the mixer's last
    // look: the band-limited step is centred on the command's time all the same.
    struct Case {
        const char* name;
        void (*before)();
        void (*command)();
        int level; // after the command
    };
    const Case cases[] = {
        {"direct DAC", [] { SbPortWrite(0x22C, 0xD1); },
         [] {
             SbPortWrite(0x22C, 0x10);
             SbPortWrite(0x22C, 0xFF);
         },
         127 * 160},
        {"speaker gate",
         [] {
             PitPortWrite(0x43, 0xB6); // channel 2, square wave of 1,193 ticks
             PitPortWrite(0x42, 1193 & 0xFF);
             PitPortWrite(0x42, 1193 >> 8);
         },
         [] { PitPortWrite(0x61, 0x03); }, -3000},
    };
    // A quarter period into the speaker's low half, far from its next edge.
    const uint64_t when = 1193 * 250 + 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Cpu.cycles = CyclesAt(when - 2000);
        c.before();
        AudioAdvanceTo(when - 2000);
        ASSERT_EQ(Mixer.staged, 0);
        const uint64_t first = Mixer.sampleIndex;
        Cpu.cycles = CyclesAt(when);
        c.command();
        AudioAdvanceTo(when + 2000);
        ASSERT_LT(Mixer.staged, AUDIO_STAGING_FRAMES);
        uint64_t crossing = 0;
        for (int i = 0; i < Mixer.staged && crossing == 0; i++) {
            if (std::abs(Mixer.staging[i].left) >= std::abs(c.level) / 2) {
                crossing = first + i;
            }
        }
        // The first frame at or after the command's exact time, AUDIO_KERNEL_DELAY frames on.
        const uint64_t expected =
            (when * AUDIO_FRAMES_PER_SECOND + PIT_TICKS_PER_SECOND - 1) / PIT_TICKS_PER_SECOND +
            AUDIO_KERNEL_DELAY;
        EXPECT_NEAR(static_cast<double>(crossing), static_cast<double>(expected), 1);
    }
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
    // Six times the chip's full level; between its samples the band-limited wave may peak a
    // little above the highest sample.
    EXPECT_GT(peak, 6 * 4084 * 0.99);
    EXPECT_LE(peak, 6 * 4085 * 1.01);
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

// What has not been pushed yet is taken oldest first, and what does not fit stays staged in
// its order (the end of a run taken without the device).
TEST_F(AudioMixerTest, StagedFramesAreTakenInOrder) {
    Speaker.gate = 1;
    Speaker.period = 1193;
    AudioAdvanceTo(AudioFrameTime(199)); // 200 frames, below a push
    ASSERT_EQ(Mixer.staged, 200);
    const std::vector<AudioFrame> staged(Mixer.staging, Mixer.staging + 200);
    std::vector<AudioFrame> taken(300);
    ASSERT_EQ(MixerTakeStaged(taken.data(), 50), 50);
    EXPECT_EQ(Mixer.staged, 150);
    ASSERT_EQ(MixerTakeStaged(taken.data() + 50, 250), 150);
    EXPECT_EQ(Mixer.staged, 0);
    EXPECT_EQ(MixerTakeStaged(taken.data(), 10), 0);
    int sounding = 0;
    for (int i = 0; i < 200; i++) {
        ASSERT_EQ(taken[i].left, staged[i].left) << i;
        ASSERT_EQ(taken[i].right, staged[i].right) << i;
        sounding += staged[i].left != 0;
    }
    EXPECT_GT(sounding, 100) << "the frames differ from each other";
}

} // namespace
