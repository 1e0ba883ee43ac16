/*
 * Checks the scanline effect from its tables up to the finished scaling. BuildScanlineRows gives
 * each screen row a brightness weight, FilterScanlineRow applies one weight to a row of pixels
 * through the CrtTables lookups, and NearestScaleCrt enlarges a picture and filters each row with
 * its weight. The expected weights and colours are exact, so a change in rounding shows up here.
 */
#include "win32/scanline_filter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Returns ints because a failed comparison would print bytes as characters.
std::vector<int> Rows(int32_t count, int32_t lines, int32_t reference) {
    std::vector<uint8_t> rows(count);
    BuildScanlineRows(rows.data(), count, lines, reference);
    return std::vector<int>(rows.begin(), rows.end());
}

TEST(ScanlineRows, WeightsFollowTheLineProfile) {
    // Two or one screen rows per line: plain alternation.
    EXPECT_EQ(Rows(6, 400, 800), (std::vector<int>{255, 139, 255, 139, 255, 139}));
    EXPECT_EQ(Rows(6, 400, 400), (std::vector<int>{255, 139, 255, 139, 255, 139}));
    // Exactly 1.75 rows per line: alternation again, from there on up to 2.25.
    EXPECT_EQ(Rows(6, 400, 700), (std::vector<int>{255, 139, 255, 139, 255, 139}));
    // 1.5 rows per line: the profile itself.
    EXPECT_EQ(Rows(6, 400, 600), (std::vector<int>{227, 139, 227, 227, 139, 227}));
    // Here a line covers 1080 / 400 = 2.7 rows. The middle of row y lies at (y + 0.5) / 2.7 lines:
    // row 9 at 3.52, near the middle of a line, gets 255, and row 5 at 2.04, near the seam between
    // two lines, gets 141.
    EXPECT_EQ(Rows(12, 400, 1080),
              (std::vector<int>{171, 252, 144, 213, 227, 141, 246, 184, 160, 255, 151, 198}));
}

// A reference of 0 is replaced by the row count, here 12, and a line count of 0 by 1, so neither
// leads to a division by zero.
TEST(ScanlineRows, ReferenceBelowOneFallsBackToTheDestinationHeight) {
    EXPECT_EQ(Rows(12, 400, 0), Rows(12, 400, 12));
    EXPECT_EQ(Rows(12, 0, 1080), Rows(12, 1, 1080));
}

// The linear values span 16 bits, and black is 55, not 0. A gain of 65536 stands for 1, which
// keeps white unchanged at full weight. The 80193 for black is about 1.22: 55 x 1.22 is about 67,
// which is why black comes out as 1 in the filter cases below.
TEST(CrtTables, EndPointsAndGains) {
    BuildCrtTables();
    EXPECT_EQ(CrtTables.linearOf[0], 55);
    EXPECT_EQ(CrtTables.linearOf[255], 65535);
    EXPECT_EQ(CrtTables.srgbOf[66], 1);
    EXPECT_EQ(CrtTables.srgbOf[0], 0);
    EXPECT_EQ(CrtTables.srgbOf[65535], 255);
    EXPECT_EQ(CrtTables.gain[255][0], 80193u);
    EXPECT_EQ(CrtTables.gain[255][255], 65536u);
    for (int j = 0; j < 256; j++) {
        EXPECT_EQ(CrtTables.gain[0][j], 0u);
    }
}

struct FilterCase {
    uint8_t weight;
    uint32_t in;
    uint32_t out;
};

TEST(FilterScanlineRow, DarkensInLinearLight) {
    // White at weight 139 becomes CBh, which is 203 and not 139, since the weight acts on light
    // and not on the stored value. Full weight even lifts mid grey from 80h to 89h.
    const FilterCase cases[] = {
        {255, 0x00FFFFFF, 0x00FFFFFF},
        {255, 0x00000000, 0x00010101},
        {255, 0x00808080, 0x00898989},
        {139, 0x00FFFFFF, 0x00CBCBCB},
        {139, 0x00808080, 0x00696969},
        {0, 0x00FFFFFF, 0x00000000},
        // The top byte of the input is ignored and the output's is 0.
        {255, 0xFFFFFFFF, 0x00FFFFFF},
    };
    for (const FilterCase& c : cases) {
        uint32_t pixel = c.in;
        FilterScanlineRow(&pixel, 1, c.weight);
        EXPECT_EQ(pixel, c.out) << std::hex << c.in << " weight " << std::dec << int(c.weight);
    }
}

// The row holds a repeat, a change and back, and a neighbour that differs only in its lowest bit.
// A result carried over from the pixel before would show as a difference from filtering each pixel
// alone.
TEST(FilterScanlineRow, RunsAndChangesGiveTheSameAsSinglePixels) {
    std::vector<uint32_t> row = {0x808080, 0x808080, 0xFF0000, 0x808080, 0x808081, 0x808080};
    std::vector<uint32_t> filtered = row;
    FilterScanlineRow(filtered.data(), static_cast<int32_t>(filtered.size()), 139);
    for (size_t i = 0; i < row.size(); i++) {
        uint32_t single = row[i];
        FilterScanlineRow(&single, 1, 139);
        EXPECT_EQ(filtered[i], single) << i;
    }
    // A first pixel with its lowest bit set is computed too, not taken as a repeat.
    uint32_t odd = 0x00000001;
    FilterScanlineRow(&odd, 1, 255);
    EXPECT_EQ(odd, 0x00010102u);
    uint32_t untouched = 0x00123456;
    // A count of 0 must not write at all; weight 0 would otherwise turn the pixel black.
    FilterScanlineRow(&untouched, 0, 0);
    EXPECT_EQ(untouched, 0x00123456u);
}

TEST(NearestScaleCrt, ScalesEachRowFromItsSourceAndWeight) {
    // 2 x 2 source to 5 x 4: columns 0,0,0,1,1 and rows 0,0,1,1.
    const uint32_t src[4] = {0xFFFFFF, 0x808080, 0x000000, 0xFF0000};
    const uint8_t rows[4] = {255, 139, 255, 255};
    uint32_t dest[20] = {};
    NearestScaleCrt(src, 2, 2, dest, 5, 4, rows);
    for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 5; x++) {
            // The pixel is picked first and then filtered with the weight of its screen row, not
            // of its source row. At x 3, y 1 the index is 0 x 2 + 6 / 5 = 1, so 808080h at weight
            // 139 gives 696969h, while the row above shows the same pixel at 255.
            uint32_t expected = src[(y * 2 / 4) * 2 + x * 2 / 5];
            FilterScanlineRow(&expected, 1, rows[y]);
            EXPECT_EQ(dest[y * 5 + x], expected) << x << "," << y;
        }
    }
}

} // namespace
