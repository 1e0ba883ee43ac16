// The whole audio path for one emulated second: AudioAdvanceTo in frame-sized steps with nine
// OPL voices, an auto-init Sound Blaster transfer and the PC speaker sounding, into a device.
#include "sound/audio_mixer.h"

#include <benchmark/benchmark.h>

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
#include "tests/support/test_host.h"

namespace {

// Reports a free buffer at every query and drops the frames, so no playback clock sets the pace of
// the run.
class DiscardDevice : public AudioDevice {
public:
    int Open() override { return 1; }
    int BufferFree(int) override { return 1; }
    void BufferQueue(int, const AudioFrame* frames) override {
        benchmark::DoNotOptimize(frames[0]);
    }
    void Close() override {}
};

void KeyNineVoices() {
    for (int c = 0; c < 9; c++) {
        // Operator offsets skip two after each six: channel 5 gives modulator 0Ah and carrier 0Dh.
        uint8_t mod = static_cast<uint8_t>((c % 3) + (c / 3) * 8);
        uint8_t car = static_cast<uint8_t>(mod + 3);
        OplWriteRegister(0x20 + mod, 0x21, 0);
        OplWriteRegister(0x20 + car, 0x21, 0);
        OplWriteRegister(0x40 + mod, 0x18, 0);
        OplWriteRegister(0x60 + mod, 0xF4, 0);
        OplWriteRegister(0x60 + car, 0xF2, 0);
        OplWriteRegister(static_cast<uint8_t>(0xC0 + c), 0x0C, 0);
        // From channel 6 on the sum passes 255 and the cast keeps its low byte: 88 + 6 * 29 = 262
        // becomes 6.
        OplWriteRegister(static_cast<uint8_t>(0xA0 + c), static_cast<uint8_t>(0x58 + c * 29), 0);
        // Key-on comes last, once the voice is set up; 31h is key-on, block 4 and F-number high
        // bits 01, and c % 3 raises the block to 5 or 6.
        OplWriteRegister(static_cast<uint8_t>(0xB0 + c), static_cast<uint8_t>(0x31 + (c % 3) * 4),
                         0);
    }
}

void StartDmaLoop() {
    for (uint32_t i = 0; i < 4096; i++) {
        // A square wave between 68 and 188, 40 samples per cycle.
        GuestMemory[0x20000 + i] = static_cast<uint8_t>(128 + 60 * ((i / 20) % 2 ? 1 : -1));
    }
    DmaPortWrite(0x0B, 0x59);
    // Resets the byte flip-flop, so that the address and count writes below go low byte first.
    DmaPortWrite(0x0C, 0);
    DmaPortWrite(0x02, 0x00);
    DmaPortWrite(0x02, 0x00);
    DmaPortWrite(0x83, 0x02);
    // The count is length minus one: 0FFFh for 4096 bytes.
    DmaPortWrite(0x03, 0xFF);
    DmaPortWrite(0x03, 0x0F);
    DmaPortWrite(0x0A, 0x01);
    // Time constant D3h gives 1000000 / (256 - 211), about 22222 Hz; 07FFh makes blocks of 2048
    // bytes, two per DMA loop.
    for (uint8_t b : {0xD1, 0x40, 0xD3, 0x48, 0xFF, 0x07, 0x1C}) {
        SbPortWrite(0x22C, b);
    }
}

void BM_AudioAdvanceOneEmulatedSecond(benchmark::State& state) {
    static DiscardDevice device;
    TestHostReset();
    ResetCpu(Cpu);
    MachinePowerOn();
    SbReset();
    // Each run of this function (the library runs it a few times to choose the iterations, and
    // once per repetition) starts the timeline again: one that went on from where the last run
    // ended would find many of its frames already produced, and measure too little.
    AudioTimelineReset();
    AudioOpen(&device);
    KeyNineVoices();
    StartDmaLoop();
    Speaker.gate = 1;
    Speaker.period = 1193;
    uint64_t base = 0;
    for (auto _ : state) {
        // About 70 frames with four slices each, as the frame step calls it.
        for (uint64_t t = 4256; t <= PIT_TICKS_PER_SECOND; t += 4256) {
            AudioAdvanceTo(base + t);
        }
        base += PIT_TICKS_PER_SECOND;
    }
    AudioClose();
    state.SetItemsProcessed(state.iterations() * AUDIO_FRAMES_PER_SECOND);
    state.counters["emulated_s_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AudioAdvanceOneEmulatedSecond)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
