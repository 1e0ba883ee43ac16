// The CRT scanlines filter on a 1920 x 1080 screen, per frame: the program's own nearest-
// neighbour scaling with the filter (integer and 4:3 modes), and the filter alone over a
// picture GDI has already stretched (smooth mode).
#include <benchmark/benchmark.h>

#include <vector>

#include "host/dest_rect.h"
#include "host/scanline_filter.h"

namespace {

constexpr int32_t SCREEN_WIDTH = 1920;
constexpr int32_t SCREEN_HEIGHT = 1080;

// A title-like frame: a gradient sky with a few flat areas, so that runs of equal pixels occur
// as in the game's pictures.
std::vector<uint32_t> TestFrame(int32_t width, int32_t height) {
    std::vector<uint32_t> frame(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; y++) {
        for (int32_t x = 0; x < width; x++) {
            uint32_t sky = static_cast<uint32_t>(0x10 + y / 4) << 16 | 0x08 << 8 |
                           static_cast<uint32_t>(0x40 + y / 3);
            uint32_t pixel = (x / 8 + y / 8) % 5 == 0 ? 0x00FFD020u : sky;
            frame[static_cast<size_t>(y) * width + x] = y > height * 4 / 5 ? 0x00604020u : pixel;
        }
    }
    return frame;
}

void NearestWithFilter(benchmark::State& state) {
    int32_t srcW = 320;
    int32_t srcH = 240;
    DestRect dest = DestRectFor(srcW, srcH, 1, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    int32_t destW = dest.right - dest.left;
    int32_t destH = dest.bottom - dest.top;
    std::vector<uint32_t> src = TestFrame(srcW, srcH);
    std::vector<uint32_t> out(static_cast<size_t>(destW) * destH);
    static uint8_t rows[SCANLINE_MAX_ROWS];
    BuildScanlineRows(rows, destH, 2 * srcH, destH);
    for (auto _ : state) {
        NearestScaleCrt(src.data(), srcW, srcH, out.data(), destW, destH, rows);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(std::to_string(destW) + "x" + std::to_string(destH));
}

void FilterStretchedPicture(benchmark::State& state) {
    int32_t destW = 1440;
    int32_t destH = SCREEN_HEIGHT;
    // What a smooth stretch leaves: neighbouring pixels mostly differ.
    std::vector<uint32_t> stretched = TestFrame(destW, destH);
    for (size_t i = 0; i < stretched.size(); i++) {
        stretched[i] += static_cast<uint32_t>(i % 3);
    }
    std::vector<uint32_t> work(stretched.size());
    static uint8_t rows[SCANLINE_MAX_ROWS];
    BuildScanlineRows(rows, destH, 480, destH);
    for (auto _ : state) {
        state.PauseTiming();
        work = stretched;
        state.ResumeTiming();
        for (int32_t y = 0; y < destH; y++) {
            FilterScanlineRow(work.data() + static_cast<size_t>(y) * destW, destW, rows[y]);
        }
        benchmark::DoNotOptimize(work.data());
    }
    state.SetLabel(std::to_string(destW) + "x" + std::to_string(destH));
}

} // namespace

BENCHMARK(NearestWithFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterStretchedPicture)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
