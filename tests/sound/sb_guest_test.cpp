// A DOS program plays a sample through Sound Blaster DMA with its own IRQ 7 handler, run on the
// whole machine frame by frame; what it played is checked in the mixer's output.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "audio_out/audio_output.h"
#include "cpu/cpu.h"
#include "devices/keyboard.h"
#include "devices/pic.h"
#include "devices/pit.h"
#include "dos/dos_services.h"
#include "dos/loader.h"
#include "machine/frame_step.h"
#include "machine/ports.h"
#include "sound/audio_mixer.h"
#include "sound/sound_blaster.h"
#include "tests/support/test_host.h"

namespace {

// Plays every buffer at once and keeps what it was given.
class CaptureDevice : public AudioDevice {
public:
    std::vector<AudioFrame> frames;
    int Open() override { return 1; }
    int BufferFree(int) override { return 1; }
    void BufferQueue(int, const AudioFrame* f) override {
        frames.insert(frames.end(), f, f + AUDIO_BUFFER_FRAMES);
    }
    void Close() override {}
};

class SbGuestTest : public testing::Test {
protected:
    std::string folder;
    CaptureDevice device;

    void SetUp() override {
        folder = TestTempFolder("sbguest");
        TestHostReset(folder, folder);
        Output = AudioOutput{};
        ASSERT_EQ(AudioOpen(&device), 1);
    }
    void TearDown() override {
        AudioClose();
        TestRemoveFolder(folder);
    }

    // Everything the mixer produced so far: played, waiting in the ring, staged.
    std::vector<int16_t> Produced() const {
        std::vector<int16_t> out;
        for (const AudioFrame& f : device.frames) {
            out.push_back(f.left);
        }
        for (int i = 0; i < Output.ringCount; i++) {
            out.push_back(Output.ring[(Output.ringRead + i) % AUDIO_RING_FRAMES].left);
        }
        for (int i = 0; i < Mixer.staged; i++) {
            out.push_back(Mixer.staging[i].left);
        }
        return out;
    }
};

TEST_F(SbGuestTest, PlaysDmaBlocksWithItsOwnInterruptHandler) {
    ASSERT_EQ(TestStartGuest("SBDMA.EXE"), "");
    int frames = 0;
    while (RunFrame() && frames < 200) {
        frames++;
    }
    ASSERT_TRUE(GameEnded()) << "after " << frames << " frames: " << LastDosText();
    EXPECT_STREQ(LastDosText(), "irq 4");
    // 2,048 + 3 x 1,024 bytes at 11,111 Hz: about 0.46 s, some 32 frames of 70 Hz.
    EXPECT_GT(frames, 30);
    EXPECT_LT(frames, 60);

    // The square wave of 16-byte period: 694 Hz for the length of the transfer, then silence.
    std::vector<int16_t> out = Produced();
    EXPECT_EQ(out.size(), Mixer.sampleIndex);
    // Rising edges through a band around zero, which the ringing of a band-limited step before
    // the first edge and after the last never spans.
    int rising = 0, loud = 0;
    bool low = false;
    size_t lastLoud = 0;
    for (size_t i = 1; i < out.size(); i++) {
        if (out[i] < -2000) {
            low = true;
        } else if (out[i] > 2000 && low) {
            rising++;
            low = false;
        }
        if (std::abs(out[i]) > 8000) {
            loud++;
            lastLoud = i;
        }
    }
    const double seconds = 5120.0 / 11111;
    EXPECT_NEAR(rising, 11111.0 / 16 * seconds, 4);
    EXPECT_GT(loud, seconds * 44100 * 0.8);
    EXPECT_LT(out.size() - lastLoud, 44100 / 10) << "the sound lasts until the program ends";
}

} // namespace
