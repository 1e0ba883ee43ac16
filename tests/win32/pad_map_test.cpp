/*
 * Checks how a game controller is turned into key events for the game. PadButtonsOfState folds the
 * XInput button word and the left stick into one set of bits, and PadUpdate compares that set with
 * the one from the poll before, kept in the global PadButtons, and writes the key changes. Several
 * bits can stand for the same key, so a key changes only when its first button goes down or its
 * last one comes up.
 */
#include "win32/pad_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The arrow and the right-hand Ctrl are meant only when the extended flag is 1 too; without it the
// same codes are keypad 8 and Left Ctrl.
constexpr uint8_t UP = 0x48;
constexpr uint8_t RIGHT_CTRL = 0x1D;

struct StickCase {
    int16_t x;
    int16_t y;
    uint32_t buttons;
};

// The limit itself still counts as rest: 12000 gives nothing and 12001 gives a direction. Each
// axis is judged alone, so a corner sets two bits, as 0x001 + 0x008 = 0x009 for up and right. The
// value -32768 is included because its positive does not fit in 16 bits.
TEST(PadMap, TheLeftStickCountsOnlyBeyondItsDeadZone) {
    const StickCase cases[] = {
        {0, 12000, 0},         {0, 12001, 0x001},       {0, -12000, 0},     {0, -12001, 0x002},
        {-12000, 0, 0},        {-12001, 0, 0x004},      {12000, 0, 0},      {12001, 0, 0x008},
        {32767, 32767, 0x009}, {-32768, -32768, 0x006}, {11999, -11999, 0},
    };
    for (const StickCase& c : cases) {
        EXPECT_EQ(PadButtonsOfState(0, c.x, c.y), c.buttons) << c.x << "," << c.y;
    }
}

// B and X share a bit, but A has one of its own although it presses the same key as up on the
// D-pad.
TEST(PadMap, EachButtonHasItsBit) {
    const struct {
        uint16_t xinput;
        uint32_t bit;
    } cases[] = {
        {PAD_XINPUT_DPAD_UP, 0x001},
        {PAD_XINPUT_DPAD_DOWN, 0x002},
        {PAD_XINPUT_DPAD_LEFT, 0x004},
        {PAD_XINPUT_DPAD_RIGHT, 0x008},
        {PAD_XINPUT_START, 0x010},
        {PAD_XINPUT_BACK, 0x020},
        {PAD_XINPUT_LEFT_SHOULDER, 0x040},
        {PAD_XINPUT_RIGHT_SHOULDER, 0x080},
        {PAD_XINPUT_A, 0x100},
        {PAD_XINPUT_B, 0x200},
        {PAD_XINPUT_X, 0x200},
        {PAD_XINPUT_Y, 0x400},
        // Triggers and thumb clicks are no keys of the game; the right thumb is the rewind.
        {0x0040, 0},
        {0x0080, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PadButtonsOfState(c.xinput, 0, 0), c.bit) << std::hex << c.xinput;
        // The rewind is read from the raw button word, because the right thumb click has no bit in
        // the button set.
        EXPECT_EQ(PadRewindHeld(c.xinput), c.xinput == PAD_XINPUT_RIGHT_THUMB)
            << std::hex << c.xinput;
    }
}

// One poll: the controller state, and the key events it must make.
struct Poll {
    uint16_t xinput;
    int16_t y;
    std::vector<KeyEvent> events;
};

// Starts with nothing held and carries the state from poll to poll. A wrong count ends the run at
// once, since the loop indexes both event lists by it.
void RunPolls(const std::vector<Poll>& polls) {
    PadButtons = 0;
    int step = 0;
    for (const Poll& poll : polls) {
        KeyEvent events[PAD_MAP_ROWS];
        int count = PadUpdate(PadButtonsOfState(poll.xinput, 0, poll.y), events);
        ASSERT_EQ(count, static_cast<int>(poll.events.size())) << "poll " << step;
        for (int i = 0; i < count; i++) {
            EXPECT_EQ(events[i].scanCode, poll.events[i].scanCode) << "poll " << step;
            EXPECT_EQ(events[i].pressed, poll.events[i].pressed) << "poll " << step;
            EXPECT_EQ(events[i].extended, poll.events[i].extended) << "poll " << step;
        }
        step++;
    }
}

// The bits go 0x001, 0x101, 0x100, 0. Up is held by at least one of them until the last poll, so
// the change from D-pad to A sends no release in between.
TEST(PadMap, UpStaysHeldWhileTheDPadOrAIsHeld) {
    RunPolls({
        {PAD_XINPUT_DPAD_UP, 0, {{UP, 1, 1}}},
        {PAD_XINPUT_DPAD_UP | PAD_XINPUT_A, 0, {}},
        {PAD_XINPUT_A, 0, {}},
        {0, 0, {{UP, 0, 1}}},
    });
}

TEST(PadMap, BAndXShareRightCtrl) {
    RunPolls({
        {PAD_XINPUT_B, 0, {{RIGHT_CTRL, 1, 1}}},
        {PAD_XINPUT_B | PAD_XINPUT_X, 0, {}},
        {PAD_XINPUT_X, 0, {}},
        {0, 0, {{RIGHT_CTRL, 0, 1}}},
    });
}

TEST(PadMap, AStickCrossingItsDeadZonePressesAndReleasesOnce) {
    RunPolls({
        {0, 12000, {}},
        {0, 12001, {{UP, 1, 1}}},
        {0, 32767, {}},
        {0, 12000, {{UP, 0, 1}}},
        {0, -12001, {{0x50, 1, 1}}},
        {0, 0, {{0x50, 0, 1}}},
    });
}

// Presses and releases are mixed in one list by table row, not releases first: in the second poll
// the release of 1Ch comes after three new presses.
TEST(PadMap, SeveralChangesComeInTableOrder) {
    RunPolls({
        {PAD_XINPUT_Y | PAD_XINPUT_START | PAD_XINPUT_DPAD_RIGHT,
         0,
         {{0x4D, 1, 1}, {0x3B, 1, 0}, {0x1C, 1, 0}}},
        {PAD_XINPUT_BACK | PAD_XINPUT_LEFT_SHOULDER | PAD_XINPUT_RIGHT_SHOULDER,
         0,
         {{0x4D, 0, 1}, {0x3B, 0, 0}, {0x01, 1, 0}, {0x3C, 1, 0}, {0x19, 1, 0}, {0x1C, 0, 0}}},
        // A disconnected controller reads as nothing held.
        {0, 0, {{0x01, 0, 0}, {0x3C, 0, 0}, {0x19, 0, 0}}},
    });
}

} // namespace
