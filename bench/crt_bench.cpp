// The CRT scanlines filter on a 1920 x 1080 screen, per frame: the program's own nearest-
// neighbour scaling with the filter (integer and 4:3 modes), and the filter alone over a
// picture GDI has already stretched (smooth mode).
#include <benchmark/benchmark.h>

#include <vector>

#include "win32/dest_rect.h"
#include "win32/scanline_filter.h"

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

// A frame stretched with bilinear weights, as a smooth stretch leaves it: runs of equal pixels
// inside the frame's flat areas, blends at every edge.
std::vector<uint32_t> SmoothStretch(const std::vector<uint32_t>& src, int32_t srcW, int32_t srcH,
                                    int32_t destW, int32_t destH) {
    std::vector<uint32_t> out(static_cast<size_t>(destW) * destH);
    for (int32_t y = 0; y < destH; y++) {
        int32_t fy = static_cast<int32_t>((static_cast<int64_t>(y) * srcH * 256) / destH);
        int32_t y0 = fy >> 8;
        int32_t y1 = y0 + 1 < srcH ? y0 + 1 : y0;
        int32_t wy = fy & 255;
        for (int32_t x = 0; x < destW; x++) {
            int32_t fx = static_cast<int32_t>((static_cast<int64_t>(x) * srcW * 256) / destW);
            int32_t x0 = fx >> 8;
            int32_t x1 = x0 + 1 < srcW ? x0 + 1 : x0;
            int32_t wx = fx & 255;
            uint32_t p[4] = {src[y0 * srcW + x0], src[y0 * srcW + x1], src[y1 * srcW + x0],
                             src[y1 * srcW + x1]};
            uint32_t pixel = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                int32_t c[4];
                for (int i = 0; i < 4; i++) {
                    c[i] = static_cast<int32_t>((p[i] >> shift) & 0xFF);
                }
                int32_t top = c[0] * (256 - wx) + c[1] * wx;
                int32_t bottom = c[2] * (256 - wx) + c[3] * wx;
                uint32_t v = static_cast<uint32_t>((top * (256 - wy) + bottom * wy) >> 16);
                pixel |= v << shift;
            }
            out[static_cast<size_t>(y) * destW + x] = pixel;
        }
    }
    return out;
}

// The filter alone over a picture already stretched to its destination (the smooth mode),
// once for a realistic stretch and once where no two neighbours are equal.
void FilterStretchedPicture(benchmark::State& state) {
    int32_t destW = 1440;
    int32_t destH = SCREEN_HEIGHT;
    std::vector<uint32_t> stretched = SmoothStretch(TestFrame(320, 240), 320, 240, destW, destH);
    if (state.range(0) != 0) {
        for (size_t i = 0; i < stretched.size(); i++) {
            stretched[i] ^= static_cast<uint32_t>(i & 1);
        }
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
    state.SetLabel(std::to_string(destW) + "x" + std::to_string(destH) +
                   (state.range(0) != 0 ? ", no equal neighbours" : ""));
}

} // namespace

BENCHMARK(NearestWithFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterStretchedPicture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
