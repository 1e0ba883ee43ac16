/*
 * Checks the placement of the picture in the window's client area, the stored copy of the frame
 * and the starting window size. The placement cases feed their inputs through shared globals, the
 * scale setting and PresentCopy, so the tests that change PresentCopy end by putting its size at
 * 320x200. The window size cases pass everything as arguments.
 */
#include "win32/dest_rect.h"

#include <gtest/gtest.h>

#include "win32/settings.h"
#include "win32/window_size.h"

namespace {

struct DestCase {
    int32_t srcW, srcH;
    // One of the SCALE_ modes, not a magnification factor.
    uint32_t scale;
    int32_t clientW, clientH;
    DestRect expected;
};

// Integer mode at 1920x1080 takes 5x, 1600x1000, leaving margins of 160 and 40. The 4:3 mode at
// 1000x700 gives 933x700, with the odd spare pixel on the right.
TEST(DestRect, PlacesThePictureByScalingMode) {
    const DestCase cases[] = {
        {320, 200, SCALE_ASPECT_43, 960, 720, {0, 0, 960, 720}},
        {320, 200, SCALE_SMOOTH, 960, 720, {0, 0, 960, 720}},
        {320, 200, SCALE_INTEGER, 960, 720, {0, 60, 960, 660}},
        {320, 200, SCALE_ASPECT_43, 1920, 1080, {240, 0, 1680, 1080}},
        {320, 200, SCALE_INTEGER, 1920, 1080, {160, 40, 1760, 1040}},
        {320, 200, SCALE_ASPECT_43, 2560, 1440, {320, 0, 2240, 1440}},
        {320, 200, SCALE_INTEGER, 2560, 1440, {160, 20, 2400, 1420}},
        {320, 200, SCALE_ASPECT_43, 1000, 700, {33, 0, 966, 700}},
        // Too small for even 1x: the picture stays 1x, centred, and is clipped.
        {320, 200, SCALE_INTEGER, 300, 200, {-9, 0, 311, 200}},
        // Already 4:3: no stretch.
        {640, 480, SCALE_ASPECT_43, 960, 720, {0, 0, 960, 720}},
        {320, 200, SCALE_ASPECT_43, 0, 0, {0, 0, 0, 0}},
    };
    for (const DestCase& c : cases) {
        // ComputeDestRect takes only the client size, so the mode and source size must be set
        // before the call.
        SetScale(c.scale);
        PresentCopy.width = c.srcW;
        PresentCopy.height = c.srcH;
        DestRect r = ComputeDestRect(c.clientW, c.clientH);
        SCOPED_TRACE(testing::Message() << c.srcW << "x" << c.srcH << " scale " << c.scale << " in "
                                        << c.clientW << "x" << c.clientH);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
    // EXPECT failures do not leave the test, so this reset runs even after a mismatch.
    SetScale(SCALE_INTEGER);
    PresentCopy.width = 320;
    PresentCopy.height = 200;
}

TEST(DestRect, PresentCopyKeepsTheFrameAndItsSize) {
    static uint32_t pixels[640 * 400];
    for (int i = 0; i < 640 * 400; i++) {
        // Unsigned multiplication wraps, and the odd factor keeps all 256,000 values distinct
        // within 24 bits.
        pixels[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
    }
    FrameImage frame;
    frame.width = 640;
    frame.height = 400;
    frame.pixels = pixels;
    PresentCopyStore(frame);
    EXPECT_EQ(PresentCopy.width, 640);
    EXPECT_EQ(PresentCopy.height, 400);
    EXPECT_EQ(PresentCopy.pixels[0], pixels[0]);
    EXPECT_EQ(PresentCopy.pixels[640 * 400 - 1], pixels[640 * 400 - 1]);
    PresentCopy.width = 320;
    PresentCopy.height = 200;
}

struct SizeCase {
    int32_t dpi, workArea;
    int32_t width, height;
};

// The limit is nine tenths of the work area. For 334 it is 300: heights go 720, 540, 405, 303, and
// the last is kept.
TEST(WindowSize, ShrinksByQuartersToFitTheWorkArea) {
    const SizeCase cases[] = {
        {96, 1040, 960, 720},    // limit 936: fits
        {96, 700, 720, 540},     // limit 630: one step
        {96, 334, 405, 303},     // limit 300: stops below 400 though still above the limit
        {96, 222, 405, 303},     // limit 199: the same stop
        {144, 2000, 1440, 1080}, // 150%: scaled with the dpi
        {120, 1000, 1200, 900},  // 125%: exactly at the limit of 900 fits
        {120, 999, 900, 675},    // one pixel less: one step
    };
    for (const SizeCase& c : cases) {
        ClientSize size = InitialClientSize(c.dpi, c.workArea);
        SCOPED_TRACE(testing::Message() << c.dpi << " dpi, work area " << c.workArea);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
    }
}

// A zero divisor yields -1 instead of dividing.
TEST(WindowSize, MulDivRoundsHalvesAwayFromZero) {
    EXPECT_EQ(MulDivRounded(960, 120, 96), 1200);
    EXPECT_EQ(MulDivRounded(5, 1, 2), 3);
    EXPECT_EQ(MulDivRounded(-5, 1, 2), -3);
    EXPECT_EQ(MulDivRounded(7, 1, 3), 2);
    EXPECT_EQ(MulDivRounded(1, 1, 0), -1);
}

} // namespace
