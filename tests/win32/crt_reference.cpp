// The CPU scanline filter's picture of a frame at a destination size, as the Windows program's
// GDI path draws it: the reference that the picture of the shaders is held against.
//
// usage: zubcrtref FRAME.rgb WIDTH HEIGHT OUT.rgb DEST_WIDTH DEST_HEIGHT REFERENCE [smooth]
// FRAME.rgb and OUT.rgb are raw 8-bit RGB. Without "smooth" the frame is scaled by nearest
// neighbour with the filter (the program's own scaler); with it, bilinearly between pixel
// centres first and each row filtered after.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "win32/scanline_filter.h"

namespace {

uint32_t Pixel(const std::vector<uint8_t>& rgb, size_t index) {
    return static_cast<uint32_t>(rgb[index * 3]) << 16 |
           static_cast<uint32_t>(rgb[index * 3 + 1]) << 8 | rgb[index * 3 + 2];
}

uint32_t Bilinear(const std::vector<uint32_t>& src, int32_t width, int32_t height, double x,
                  double y) {
    x = std::fmin(std::fmax(x, 0.0), width - 1.0);
    y = std::fmin(std::fmax(y, 0.0), height - 1.0);
    int32_t x0 = static_cast<int32_t>(x);
    int32_t y0 = static_cast<int32_t>(y);
    int32_t x1 = x0 + 1 < width ? x0 + 1 : x0;
    int32_t y1 = y0 + 1 < height ? y0 + 1 : y0;
    double fx = x - x0;
    double fy = y - y0;
    uint32_t out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        auto at = [&](int32_t px, int32_t py) {
            return static_cast<double>(src[static_cast<size_t>(py) * width + px] >> shift & 0xFF);
        };
        double top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
        double bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
        auto value = static_cast<uint32_t>(top + (bottom - top) * fy + 0.5);
        out |= (value > 255 ? 255 : value) << shift;
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 8 && argc != 9) {
        std::fprintf(stderr, "usage: zubcrtref FRAME.rgb W H OUT.rgb DEST_W DEST_H REFERENCE "
                             "[smooth]\n");
        return 2;
    }
    int32_t width = std::atoi(argv[2]);
    int32_t height = std::atoi(argv[3]);
    int32_t destW = std::atoi(argv[5]);
    int32_t destH = std::atoi(argv[6]);
    int32_t reference = std::atoi(argv[7]);
    int smooth = argc == 9 && std::strcmp(argv[8], "smooth") == 0;
    if (width < 1 || height < 1 || destW < 1 || destH < 1 || destW > SCANLINE_MAX_ROWS ||
        destH > SCANLINE_MAX_ROWS) {
        std::fprintf(stderr, "zubcrtref: sizes out of range\n");
        return 2;
    }
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr || std::fread(rgb.data(), 1, rgb.size(), in) != rgb.size()) {
        std::fprintf(stderr, "zubcrtref: cannot read %s\n", argv[1]);
        return 1;
    }
    std::fclose(in);
    std::vector<uint32_t> src(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < src.size(); i++) {
        src[i] = Pixel(rgb, i);
    }
    std::vector<uint8_t> rows(static_cast<size_t>(destH));
    BuildScanlineRows(rows.data(), destH, 2 * height, reference);
    std::vector<uint32_t> dest(static_cast<size_t>(destW) * destH);
    if (smooth) {
        for (int32_t y = 0; y < destH; y++) {
            uint32_t* row = dest.data() + static_cast<size_t>(y) * destW;
            for (int32_t x = 0; x < destW; x++) {
                row[x] = Bilinear(src, width, height, (x + 0.5) * width / destW - 0.5,
                                  (y + 0.5) * height / destH - 0.5);
            }
            FilterScanlineRow(row, destW, rows[static_cast<size_t>(y)]);
        }
    } else {
        NearestScaleCrt(src.data(), width, height, dest.data(), destW, destH, rows.data());
    }
    FILE* out = std::fopen(argv[4], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "zubcrtref: cannot write %s\n", argv[4]);
        return 1;
    }
    for (uint32_t p : dest) {
        const uint8_t bytes[3] = {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                                  static_cast<uint8_t>(p)};
        std::fwrite(bytes, 1, 3, out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
