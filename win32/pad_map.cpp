/*
 * Turns polled controller states into key events in two steps. PadButtonsOfState folds the XInput
 * buttons and the left stick into one bit set; PadUpdate compares that set with the previous one
 * in PadButtons, writes an event for each key that changed and then keeps the new set. An
 * unchanged state therefore gives no events, and passing 0 releases whatever the controller still
 * holds.
 */
#include "win32/pad_map.h"

namespace {

constexpr uint32_t PAD_UP = 0x001;
constexpr uint32_t PAD_DOWN = 0x002;
constexpr uint32_t PAD_LEFT = 0x004;
constexpr uint32_t PAD_RIGHT = 0x008;
constexpr uint32_t PAD_START = 0x010;
constexpr uint32_t PAD_BACK = 0x020;
constexpr uint32_t PAD_LEFT_SHOULDER = 0x040;
constexpr uint32_t PAD_RIGHT_SHOULDER = 0x080;
constexpr uint32_t PAD_A = 0x100;
constexpr uint32_t PAD_B_OR_X = 0x200;
constexpr uint32_t PAD_Y = 0x400;

// A is the game's "up" as well; both bits drive one key.
constexpr uint32_t PAD_UP_KEY_BITS = PAD_UP | PAD_A;
// Must agree with the PAD_UP and PAD_A rows of PadMap: PadUpdate takes the Up key from here and
// skips those rows.
constexpr uint8_t SCAN_UP = 0x48;

} // namespace

const PadMapRow PadMap[PAD_MAP_ROWS] = {
    {PAD_UP, 0x48, 1},
    {PAD_DOWN, 0x50, 1},
    {PAD_LEFT, 0x4B, 1},
    {PAD_RIGHT, 0x4D, 1},
    {PAD_START, 0x3B, 0},
    {PAD_BACK, 0x01, 0},
    {PAD_LEFT_SHOULDER, 0x3C, 0},
    {PAD_RIGHT_SHOULDER, 0x19, 0},
    {PAD_A, 0x48, 1},
    {PAD_B_OR_X, 0x1D, 1},
    {PAD_Y, 0x1C, 0},
};

uint32_t PadButtons;

uint32_t PadButtonsOfState(uint16_t xinputButtons, int16_t leftStickX, int16_t leftStickY) {
    uint32_t buttons = 0;
    // The comparison is strict, so a stick at exactly 12000 still counts as centred. D-pad and
    // stick are combined, so opposite directions can both be set.
    if ((xinputButtons & PAD_XINPUT_DPAD_UP) || leftStickY > PAD_STICK_THRESHOLD) {
        buttons |= PAD_UP;
    }
    if ((xinputButtons & PAD_XINPUT_DPAD_DOWN) || leftStickY < -PAD_STICK_THRESHOLD) {
        buttons |= PAD_DOWN;
    }
    if ((xinputButtons & PAD_XINPUT_DPAD_LEFT) || leftStickX < -PAD_STICK_THRESHOLD) {
        buttons |= PAD_LEFT;
    }
    if ((xinputButtons & PAD_XINPUT_DPAD_RIGHT) || leftStickX > PAD_STICK_THRESHOLD) {
        buttons |= PAD_RIGHT;
    }
    if (xinputButtons & PAD_XINPUT_START) {
        buttons |= PAD_START;
    }
    if (xinputButtons & PAD_XINPUT_BACK) {
        buttons |= PAD_BACK;
    }
    if (xinputButtons & PAD_XINPUT_LEFT_SHOULDER) {
        buttons |= PAD_LEFT_SHOULDER;
    }
    if (xinputButtons & PAD_XINPUT_RIGHT_SHOULDER) {
        buttons |= PAD_RIGHT_SHOULDER;
    }
    if (xinputButtons & PAD_XINPUT_A) {
        buttons |= PAD_A;
    }
    if (xinputButtons & (PAD_XINPUT_B | PAD_XINPUT_X)) {
        buttons |= PAD_B_OR_X;
    }
    if (xinputButtons & PAD_XINPUT_Y) {
        buttons |= PAD_Y;
    }
    return buttons;
}

int PadRewindHeld(uint16_t xinputButtons) {
    return (xinputButtons & PAD_XINPUT_RIGHT_THUMB) != 0;
}

int PadUpdate(uint32_t buttons, KeyEvent* events) {
    uint32_t changed = PadButtons ^ buttons;
    int count = 0;
    // Up stays held while either the up direction or A is held.
    if (((PadButtons & PAD_UP_KEY_BITS) != 0) != ((buttons & PAD_UP_KEY_BITS) != 0)) {
        // Going from 0x001 to 0x101 (A added to up) makes no event; going on to 0x000 makes one
        // release.
        events[count++] = KeyEvent{SCAN_UP, (buttons & PAD_UP_KEY_BITS) != 0, 1};
    }
    for (const PadMapRow& row : PadMap) {
        // From 0x001 to 0x012, changed is 0x013: Up's release is already written, and the loop
        // adds presses for Down and Start.
        if ((row.mask & ~PAD_UP_KEY_BITS & changed) != 0) {
            events[count++] = KeyEvent{row.scanCode, (buttons & row.mask) != 0, row.extended};
        }
    }
    // Stored last, because both comparisons above need the previous state.
    PadButtons = buttons;
    return count;
}
