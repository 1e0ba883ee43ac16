#include "win32/scanline_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "devices/frame_image.h"

CrtTableSet CrtTables;

namespace {

// Just below 2 pi: the profile's cosine lobes were tuned with this value.
constexpr double PROFILE_TURN = 6.28318530717958;
// The beam's spot: a row's brightness falls off with its distance from the line centre times
// this, in turns of the cosine.
constexpr double SPOT_SCALE = 0.65;
// Gain denominator: 67/82 of the darkening always applies, 15/82 fades with brightness.
constexpr double GAIN_BASE = 0.8170731707317073;
constexpr double GAIN_BLOOM = 0.18292682926829268;
constexpr double GAIN_FLOOR = 5.960464477539063e-8; // 2^-24: no division by zero on black

uint32_t lineBuffer[FRAME_MAX_WIDTH];
int32_t columnMap[SCANLINE_MAX_ROWS];

double Lobe(double distance) {
    return 0.5 + 0.5 * std::cos(PROFILE_TURN * std::min(distance * SPOT_SCALE, 0.5));
}

} // namespace

void BuildCrtTables() {
    if (CrtTables.built) {
        return;
    }
    // The power curve runs down to black with no linear toe, so LinearOf[0] is not 0.
    for (int t = 0; t < 256; t++) {
        double v = std::floor(65535.0 * std::pow((t / 255.0 + 0.055) / 1.055, 2.4) + 0.5);
        CrtTables.linearOf[t] = static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
    }
    for (int p = 0; p < 65536; p++) {
        double v =
            std::floor(255.0 * (1.055 * std::pow(p / 65535.0, 0.4166666666666667) - 0.055) + 0.5);
        CrtTables.srgbOf[p] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
    }
    for (int i = 0; i < 256; i++) {
        double b = i / 255.0;
        for (int j = 0; j < 256; j++) {
            double d = b * CrtTables.linearOf[j] / 65535.0;
            double g =
                std::floor(65536.0 * b / (GAIN_BASE + GAIN_BLOOM * std::max(GAIN_FLOOR, d)) + 0.5);
            CrtTables.gain[i][j] = static_cast<uint32_t>(std::clamp(g, 0.0, 4294967295.0));
        }
    }
    CrtTables.built = 1;
}

void BuildScanlineRows(uint8_t* rows, int32_t destHeight, int32_t lines, int32_t reference) {
    BuildCrtTables();
    int64_t l = std::max(lines, 1);
    int64_t r = reference >= 1 ? reference : destHeight;
    // Where a line covers close to one, two or under three screen rows a smooth profile would
    // beat against the row grid; there every other row is simply bright and dark.
    int alternating = 4 * r < 9 * l && (5 * r < 7 * l || 4 * r >= 7 * l);
    for (int32_t y = 0; y < destHeight; y++) {
        double p = (y + 0.5) * static_cast<double>(l) / static_cast<double>(r);
        double d = std::fabs(p - (std::floor(p) + 0.5));
        if (alternating) {
            d = (y % 2 == 0) ? 0.0 : 0.5;
        }
        double a = Lobe(1.0 - d);
        double b = Lobe(d);
        rows[y] = static_cast<uint8_t>(std::floor(255.0 * std::min(1.0, a + b) + 0.5));
    }
}

void FilterScanlineRow(uint32_t* pixels, int32_t count, uint8_t weight) {
    if (count < 1) {
        return;
    }
    BuildCrtTables();
    const uint32_t* gainRow = CrtTables.gain[weight];
    uint32_t previousIn = pixels[0] ^ 1; // never equal: the first pixel is always computed
    uint32_t previousOut = 0;
    for (int32_t i = 0; i < count; i++) {
        uint32_t in = pixels[i];
        if (in == previousIn) {
            pixels[i] = previousOut;
            continue;
        }
        uint32_t r = (in >> 16) & 0xFF;
        uint32_t g = (in >> 8) & 0xFF;
        uint32_t b = in & 0xFF;
        uint64_t gain = gainRow[std::max({r, g, b})];
        uint64_t vr = std::min<uint64_t>((CrtTables.linearOf[r] * gain) >> 16, 65535);
        uint64_t vg = std::min<uint64_t>((CrtTables.linearOf[g] * gain) >> 16, 65535);
        uint64_t vb = std::min<uint64_t>((CrtTables.linearOf[b] * gain) >> 16, 65535);
        uint32_t out = static_cast<uint32_t>(CrtTables.srgbOf[vr]) << 16 |
                       static_cast<uint32_t>(CrtTables.srgbOf[vg]) << 8 | CrtTables.srgbOf[vb];
        pixels[i] = out;
        previousIn = in;
        previousOut = out;
    }
}

void NearestScaleCrt(const uint32_t* src, int32_t srcWidth, int32_t srcHeight, uint32_t* dest,
                     int32_t destWidth, int32_t destHeight, const uint8_t* rows) {
    if (srcWidth < 1 || srcHeight < 1 || srcWidth > FRAME_MAX_WIDTH || destWidth < 1 ||
        destWidth > SCANLINE_MAX_ROWS || destHeight < 1) {
        return;
    }
    for (int32_t x = 0; x < destWidth; x++) {
        columnMap[x] = static_cast<int32_t>(static_cast<int64_t>(x) * srcWidth / destWidth);
    }
    int64_t previousSource = -1;
    int previousWeight = -1;
    for (int32_t y = 0; y < destHeight; y++) {
        int64_t sy = static_cast<int64_t>(y) * srcHeight / destHeight;
        int weight = rows[y];
        uint32_t* out = dest + static_cast<size_t>(y) * destWidth;
        if (sy == previousSource && weight == previousWeight) {
            std::memcpy(out, out - destWidth, static_cast<size_t>(destWidth) * 4);
            continue;
        }
        std::memcpy(lineBuffer, src + sy * srcWidth, static_cast<size_t>(srcWidth) * 4);
        FilterScanlineRow(lineBuffer, srcWidth, static_cast<uint8_t>(weight));
        for (int32_t x = 0; x < destWidth; x++) {
            out[x] = lineBuffer[columnMap[x]];
        }
        previousSource = sy;
        previousWeight = weight;
    }
}
