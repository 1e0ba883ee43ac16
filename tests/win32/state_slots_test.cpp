/*
 * Checks the paths built for saved states and the menu texts that describe them, comparing whole
 * strings so that separators, zero padding and shortcut suffixes all count.
 */
#include "win32/state_slots.h"

#include <gtest/gtest.h>

namespace {

TEST(StateSlots, EachProgramHasAFolderOfItsOwn) {
    // The id becomes 16 hex digits with its leading zeros kept.
    EXPECT_EQ(StateSlotFolder(u"C:\\Users\\p\\AppData\\Roaming\\ZUB64", 0x00ab12cd34ef5678ull),
              u"C:\\Users\\p\\AppData\\Roaming\\ZUB64\\states\\00ab12cd34ef5678");
    EXPECT_NE(StateSlotFolder(u"x", 1), StateSlotFolder(u"x", 2));
    EXPECT_EQ(StateSlotFile(u"x\\states\\0000000000000001", 3),
              u"x\\states\\0000000000000001\\slot3.state");
}

TEST(StateSlots, MenuTextsShowTheQuickKeysAndEachSlotsTime) {
    std::tm made = {};
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 give 2026-12.
    made.tm_year = 126;
    made.tm_mon = 11;
    made.tm_mday = 18;
    made.tm_hour = 9;
    made.tm_min = 5;
    made.tm_sec = 7;
    EXPECT_EQ(SaveStateItemText(1), u"Save state 1\tCtrl+Shift+S");
    EXPECT_EQ(SaveStateItemText(4), u"Save state 4");
    EXPECT_EQ(LoadStateItemText(1, &made, 0), u"Load state 1 (2026-12-18 09:05:07)\tCtrl+Shift+L");
    EXPECT_EQ(LoadStateItemText(2, nullptr, 0), u"Load state 2 (empty)");
    EXPECT_EQ(LoadStateItemText(3, nullptr, 1), u"Load state 3 (damaged)");
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds.
    EXPECT_EQ(LoadStateItemText(2, &made, 0, 3725),
              u"Load state 2 (2026-12-18 09:05:07, 1:02:05 played)");
    EXPECT_EQ(AutoStateItemText(1, &made, 0, 59),
              u"Automatic state 1 (2026-12-18 09:05:07, 0:00:59 played)");
    EXPECT_EQ(AutoStateItemText(3, nullptr, 0, 0), u"Automatic state 3 (empty)");
    EXPECT_EQ(PlayTimeText(0), u"0:00:00");
    // Hours are neither padded nor wrapped into days: 360061 seconds give 100:01:01.
    EXPECT_EQ(PlayTimeText(100 * 3600 + 61), u"100:01:01");
    EXPECT_EQ(AutoStateFile(u"x\\states\\0000000000000001", 2),
              u"x\\states\\0000000000000001\\auto2.state");
}

} // namespace
