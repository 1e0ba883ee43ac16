// The renderer per frame in the modes the game uses, and video memory writes in planar mode.
#include <benchmark/benchmark.h>

#include "cpu/cpu.h"
#include "devices/vga.h"
#include "devices/vga_render.h"

namespace {

// The index port selects which CRTC register the data port reaches, so the index must be written
// first.
void SetCrtc(uint8_t index, uint8_t value) {
    VgaPortOut(0x3D4, index);
    VgaPortOut(0x3D5, value);
}

// Since 7 is odd, each run of 256 bytes holds every value once. The step of 61 makes the planes
// differ at the same offset: offset 0 holds 0, 61, 122 and 183.
void FillPlanes() {
    for (int p = 0; p < 4; p++) {
        for (int o = 0; o < VGA_PLANE_BYTES; o++) {
            Vga.planes[p][o] = static_cast<uint8_t>(o * 7 + p * 61);
        }
    }
}

void RenderFrames(benchmark::State& state) {
    FrameImage frame;
    for (auto _ : state) {
        RenderFrame(frame);
        benchmark::DoNotOptimize(frame.pixels[frame.width * frame.height - 1]);
    }
    // Counts pixels, with the size taken from the frame after the loop has rendered it.
    state.SetItemsProcessed(state.iterations() * frame.width * frame.height);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RenderMode13h(benchmark::State& state) {
    VgaSetMode(0x13);
    FillPlanes();
    RenderFrames(state);
}
BENCHMARK(BM_RenderMode13h);

void BM_RenderUnchained320x240(benchmark::State& state) {
    VgaSetMode(0x13);
    // Sequencer register 4 with bit 3 clear turns chain-4 off.
    VgaPortOut(0x3C4, 4);
    VgaPortOut(0x3C5, 0x06);
    SetCrtc(0x14, 0x00);
    SetCrtc(0x17, 0xE3);
    SetCrtc(0x12, 0xDF);
    SetCrtc(0x0C, 0x12);
    VgaLatchStartAddress();
    // Port 3C0h takes index and data in turn; 33h is register 13h plus bit 5, which keeps the
    // display on.
    VgaPortOut(0x3C0, 0x33);
    VgaPortOut(0x3C0, 0x02); // panned by one pixel
    SetCrtc(0x18, 200);      // split screen near the bottom
    FillPlanes();
    RenderFrames(state);
}
BENCHMARK(BM_RenderUnchained320x240);

void BM_RenderMode12h(benchmark::State& state) {
    VgaSetMode(0x12);
    FillPlanes();
    RenderFrames(state);
}
BENCHMARK(BM_RenderMode12h);

void BM_MemoryWritePlanarMode0(benchmark::State& state) {
    VgaSetMode(0x12);
    VgaPortOut(0x3CE, 8);
    // 3Ch lets bits 2 to 5 change and takes the other four from the latches.
    VgaPortOut(0x3CF, 0x3C); // bit mask: the latches show through
    VgaPortOut(0x3CE, 1);
    VgaPortOut(0x3CF, 0x05); // set/reset on two planes
    uint32_t offset = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1024; i++) {
            VgaMemoryWrite(0xA0000 + offset, static_cast<uint8_t>(i));
            // Carries over between iterations and wraps at 64 KB, so 64 iterations cover the
            // window.
            offset = (offset + 1) & 0xFFFF;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_MemoryWritePlanarMode0);

} // namespace

BENCHMARK_MAIN();
