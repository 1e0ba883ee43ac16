#include "win32/window_placement.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowPlacement, TextRoundTrips) {
    const WindowPlacementSetting cases[] = {
        {200, 150, 1000, 700, 0},
        {-1920, -8, 1280, 1024, 1},
        {INT32_MIN, INT32_MAX, 0, 1, 0},
    };
    for (const WindowPlacementSetting& p : cases) {
        WindowPlacementSetting back;
        ASSERT_EQ(ParsePlacement(PlacementText(p), &back), 1);
        EXPECT_EQ(back.left, p.left);
        EXPECT_EQ(back.top, p.top);
        EXPECT_EQ(back.width, p.width);
        EXPECT_EQ(back.height, p.height);
        EXPECT_EQ(back.maximised, p.maximised);
    }
    EXPECT_EQ(PlacementText({200, 150, 1000, 700, 0}), u"200,150,1000,700,0");
}

TEST(WindowPlacement, DamagedTextIsRefused) {
    const char16_t* damaged[] = {
        u"",
        u"200,150,1000,700",
        u"200,150,1000,700,0,5",
        u"200,150,1000,700,2",
        u"200, 150,1000,700,0",
        u"200,150,1000,700,0 ",
        u"200,,1000,700,0",
        u"200,150,1000,7OO,0",
        u"--200,150,1000,700,0",
        u"-,150,1000,700,0",
        u"2147483648,150,1000,700,0",
        u"99999999999,150,1000,700,0",
        u"0x10,150,1000,700,0",
    };
    for (const char16_t* text : damaged) {
        WindowPlacementSetting p{1, 2, 3, 4, 1};
        EXPECT_EQ(ParsePlacement(text, &p), 0) << std::u16string(text).size();
        EXPECT_EQ(p.left, 1) << "left untouched";
    }
}

TEST(WindowPlacement, UsableOnlyWhereATitleBarStripIsOnAMonitor) {
    // A 1400 x 1050 monitor with a taskbar below, and one to its left, 1920 x 1080, higher up.
    const ScreenRect monitors[] = {{0, 0, 1400, 1010}, {-1920, -300, 0, 780}};
    struct {
        WindowPlacementSetting placement;
        int usable;
    } cases[] = {
        {{200, 150, 1000, 700, 0}, 1},
        {{200, 150, 1000, 700, 1}, 1},
        {{5000, 5000, 1000, 700, 0}, 0},     // off every monitor
        {{1400 - 64, 100, 1000, 700, 0}, 1}, // 64 pixels of the title bar on the right edge
        {{1400 - 63, 100, 1000, 700, 0}, 0},
        {{100, 1010 - 16, 1000, 700, 0}, 1}, // the strip just above the taskbar
        {{100, 1010 - 15, 1000, 700, 0}, 0},
        {{100, -1, 1000, 700, 0}, 0},     // the title bar above the top edge
        {{-1800, -300, 1000, 700, 0}, 1}, // on the left monitor
        {{-1800, -301, 1000, 700, 0}, 0},
        {{200, 150, 339, 700, 0}, 0}, // smaller than the window can be
        {{200, 150, 1000, 279, 0}, 0},
        {{200, 150, 0, 0, 0}, 0},
        {{200, 150, -1000, 700, 0}, 0},
        {{200, 150, 32768, 700, 0}, 0},
        {{32767 - 340, 150, 341, 700, 0}, 0}, // the right edge beyond the coordinate range
    };
    for (const auto& c : cases) {
        const WindowPlacementSetting& p = c.placement;
        EXPECT_EQ(PlacementUsable(p, monitors, 2), c.usable)
            << p.left << "," << p.top << " " << p.width << "x" << p.height;
    }
    EXPECT_EQ(PlacementUsable({200, 150, 1000, 700, 0}, monitors, 0), 0) << "no monitor at all";
}

} // namespace
