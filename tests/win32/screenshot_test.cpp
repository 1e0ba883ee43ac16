/*
 * Checks the parts of taking a screenshot that need no window: the file name, the size of the 4:3
 * copy and the stretching itself. ScreenshotStretchedSize comes first and its result is the size
 * that ScreenshotStretch fills; a size of 0 x 0 means that there is no copy to make. The functions
 * work only on the values and buffers passed to them.
 */
#include "win32/screenshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Keeps only the low byte of each character, which is enough for names made of plain ASCII, and
// lets a failed check print readable text.
std::string Ascii(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        out += static_cast<char>(c);
    }
    return out;
}

// Number 1 is left out of the name and higher ones appear in brackets; the last argument adds the
// 4-3 ending. Fields are padded with zeros, without which second 10 would sort before second 5.
TEST(Screenshot, NamesSortAsTheTimesDo) {
    const ScreenshotTime time{2026, 12, 18, 14, 3, 5};
    EXPECT_EQ(Ascii(ScreenshotFileName(time, 1, 0)), "ZUB 2026-12-18 14-03-05.png");
    EXPECT_EQ(Ascii(ScreenshotFileName(time, 1, 1)), "ZUB 2026-12-18 14-03-05 4-3.png");
    EXPECT_EQ(Ascii(ScreenshotFileName(time, 2, 0)), "ZUB 2026-12-18 14-03-05 (2).png");
    EXPECT_EQ(Ascii(ScreenshotFileName(time, 12, 1)), "ZUB 2026-12-18 14-03-05 (12) 4-3.png");

    // Times in order give names in order, across every field's carry.
    const ScreenshotTime times[] = {
        {2026, 1, 2, 3, 4, 5},  {2026, 1, 2, 3, 4, 10}, {2026, 1, 2, 3, 10, 0},
        {2026, 1, 2, 10, 0, 0}, {2026, 1, 10, 0, 0, 0}, {2026, 10, 1, 0, 0, 0},
        {2027, 1, 1, 0, 0, 0},
    };
    std::vector<std::string> names;
    for (const ScreenshotTime& t : times) {
        names.push_back(Ascii(ScreenshotFileName(t, 1, 0)));
    }
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

// The width stays and the height becomes three quarters of it, so 640 x 350 gives 480 rows.
// Pictures that are already 4:3, or have no width, give 0 x 0.
TEST(Screenshot, StretchedSizeIsFourByThree) {
    struct {
        int32_t width, height;
        PictureSize stretched;
    } cases[] = {
        {320, 200, {320, 240}}, {640, 400, {640, 480}}, {640, 350, {640, 480}},
        {360, 240, {360, 270}}, {321, 200, {321, 241}}, // 240.75 rounds up
        {640, 480, {0, 0}},     {320, 240, {0, 0}},     {0, 200, {0, 0}},
    };
    for (const auto& c : cases) {
        PictureSize size = ScreenshotStretchedSize(c.width, c.height);
        EXPECT_EQ(size.width, c.stretched.width) << c.width << "x" << c.height;
        EXPECT_EQ(size.height, c.stretched.height) << c.width << "x" << c.height;
    }
}

TEST(Screenshot, StretchRepeatsRowsByNearestNeighbour) {
    // Each pixel holds its row and column: y x 1000 + x.
    const int32_t width = 4, height = 5;
    std::vector<uint32_t> frame(width * height);
    for (int32_t y = 0; y < height; y++) {
        for (int32_t x = 0; x < width; x++) {
            frame[y * width + x] = static_cast<uint32_t>(y * 1000 + x);
        }
    }
    const PictureSize size{width, 6}; // five rows become six
    // The fill value is none of the source pixels, so a pixel that the stretch leaves out is
    // noticed.
    std::vector<uint32_t> out(size.width * size.height, 0xDEADBEEF);
    ScreenshotStretch(frame.data(), width, height, out.data(), size);
    // The division drops the remainder: rows 0 to 5 give 0, 5, 10, 15, 20 and 25 sixths, so source
    // row 0 is the one shown twice.
    const uint32_t rows[] = {0, 0, 1, 2, 3, 4}; // y x 5 / 6
    for (int32_t y = 0; y < size.height; y++) {
        for (int32_t x = 0; x < size.width; x++) {
            EXPECT_EQ(out[y * size.width + x], rows[y] * 1000 + static_cast<uint32_t>(x))
                << y << "," << x;
        }
    }

    // 320 x 200 to 320 x 240: every fifth source row twice, none left out.
    std::vector<uint32_t> tall(320 * 200);
    for (int32_t y = 0; y < 200; y++) {
        std::fill(tall.begin() + y * 320, tall.begin() + (y + 1) * 320, static_cast<uint32_t>(y));
    }
    std::vector<uint32_t> seen(320 * 240);
    ScreenshotStretch(tall.data(), 320, 200, seen.data(), PictureSize{320, 240});
    std::vector<int> copies(200, 0);
    for (int32_t y = 0; y < 240; y++) {
        // Each source pixel holds its row number, so the output tells which row it came from.
        // Output rows 6 and 7 both come from source row 5, as 30 / 6 = 5 and 35 / 6 rounds down to
        // 5.
        copies[seen[y * 320]]++;
        EXPECT_EQ(seen[y * 320 + 319], seen[y * 320]);
    }
    for (int32_t y = 0; y < 200; y++) {
        // The sum fits the height: 40 rows twice and 160 rows once make 240.
        EXPECT_EQ(copies[y], y % 5 == 0 ? 2 : 1) << y;
    }
}

} // namespace
