/*
 * Checks both halves of the keyboard handling with hand-made Windows key messages. RouteKeyMessage
 * decides whether a message is a host command, is swallowed, goes to Windows or goes to the game;
 * RecordKeyMessage turns a message into a game key event and marks the key in HeldKeys, which
 * ReleaseHeldKeys later empties. Both halves keep global state between calls, so the tests reset
 * it before they start. Within a test the order of messages matters, because a release is judged
 * by the press before it.
 */
#include "win32/key_map.h"

#include "win32/controls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Bit 29 of a key message's lParam says that Alt is down, and bit 30 that the key was already
// down, which marks an auto-repeat.
constexpr uint32_t ALT = 1u << 29;
constexpr uint32_t REPEAT = 1u << 30;
constexpr uint32_t VK_CONTROL_KEY = 0x11;
constexpr uint32_t VK_F10_KEY = 0x79;
constexpr uint32_t VK_MENU_KEY = 0x12;
constexpr uint32_t CS = CONTROL_CTRL | CONTROL_SHIFT;

// Builds the part of lParam that names the physical key: the scan code from bit 16 up and the
// extended flag in bit 24. Right Ctrl, code 1Dh, gives 0x011D0000 and Left Ctrl 0x001D0000.
uint32_t Scan(uint32_t code, int extended) {
    return (code << 16) | (extended ? 1u << 24 : 0);
}

TEST(KeyMap, ScanCodeAndExtendedFlagComeFromLParam) {
    // Right Ctrl: 1Dh with the extended bit; Left Ctrl the same code without it.
    EXPECT_EQ(ScanCodeOfKeyMessage(Scan(0x1D, 1)), 0x1D);
    EXPECT_EQ(ExtendedOfKeyMessage(Scan(0x1D, 1)), 1);
    EXPECT_EQ(ExtendedOfKeyMessage(Scan(0x1D, 0)), 0);
    // Bit 23 is not part of the code.
    EXPECT_EQ(ScanCodeOfKeyMessage((0xC8u << 16)), 0x48);
}

// One message and the action it must give. The modifiers are handed in with each step and not
// worked out from earlier Ctrl or Shift messages, so a step can claim both keys without showing
// their presses.
struct RouteStep {
    KeyMessageKind kind;
    uint32_t vk;
    uint32_t lParam;
    uint32_t modifiers;
    KeyAction action;
};

// Resets the routing state and the key bindings once, then feeds all steps through the same state,
// so each answer may depend on the steps before it. The expectations hold for the default
// bindings. The step number in a failure counts from 0.
void RunSteps(const std::vector<RouteStep>& steps) {
    KeyRoutingState = KeyRouting{};
    Controls.table = DefaultControls();
    int i = 0;
    for (const RouteStep& s : steps) {
        EXPECT_EQ(RouteKeyMessage(s.kind, s.vk, s.lParam, s.modifiers), s.action) << "step " << i;
        i++;
    }
}

// The press that triggers the command also claims the key, so its repeats and its release are
// swallowed and the game never sees a release without a press. That release ends the claim.
TEST(KeyMap, CtrlShiftAToggleOncePerPressAndDropsTheRelease) {
    RunSteps({
        {KeyMessageKind::KeyDown, VK_CONTROL_KEY, Scan(0x1D, 0), 0, KeyAction::ForwardPressed},
        {KeyMessageKind::KeyDown, KEY_VK_A, Scan(0x1E, 0), CS, KeyAction::ToggleAmigaSound},
        {KeyMessageKind::KeyDown, KEY_VK_A, Scan(0x1E, 0) | REPEAT, CS, KeyAction::Swallow},
        {KeyMessageKind::KeyUp, KEY_VK_A, Scan(0x1E, 0), CS, KeyAction::Swallow},
        // The next A is the game's again.
        {KeyMessageKind::KeyDown, KEY_VK_A, Scan(0x1E, 0), 0, KeyAction::ForwardPressed},
        {KeyMessageKind::KeyUp, KEY_VK_A, Scan(0x1E, 0), 0, KeyAction::ForwardReleased},
        {KeyMessageKind::KeyUp, VK_CONTROL_KEY, Scan(0x1D, 0), 0, KeyAction::ForwardReleased},
    });
}

// Once a key has started a host command, its later messages follow that claim and not the current
// modifiers. Rewind shows why: if letting go of Shift first turned R back into a game key,
// RewindRelease would never come and the rewind would stay held.
TEST(KeyMap, StateKeysBelongToTheHostUntilTheirRelease) {
    constexpr uint32_t VK_SHIFT_KEY = 0x10;
    RunSteps({
        {KeyMessageKind::KeyDown, KEY_VK_S, Scan(0x1F, 0), CS, KeyAction::QuickSave},
        {KeyMessageKind::KeyDown, KEY_VK_S, Scan(0x1F, 0) | REPEAT, CS, KeyAction::Swallow},
        {KeyMessageKind::KeyUp, KEY_VK_S, Scan(0x1F, 0), CS, KeyAction::Swallow},
        {KeyMessageKind::KeyDown, KEY_VK_L, Scan(0x26, 0), CS, KeyAction::QuickLoad},
        {KeyMessageKind::KeyUp, KEY_VK_L, Scan(0x26, 0), CS, KeyAction::Swallow},
        // Rewind: held while R is, even once Shift is let go first.
        {KeyMessageKind::KeyDown, KEY_VK_R, Scan(0x13, 0), CS, KeyAction::RewindHold},
        {KeyMessageKind::KeyUp, VK_SHIFT_KEY, Scan(0x2A, 0), 0, KeyAction::ForwardReleased},
        {KeyMessageKind::KeyDown, KEY_VK_R, Scan(0x13, 0) | REPEAT, 0, KeyAction::Swallow},
        {KeyMessageKind::KeyUp, KEY_VK_R, Scan(0x13, 0), 0, KeyAction::RewindRelease},
        // Without Ctrl and Shift the letters are the game's.
        {KeyMessageKind::KeyDown, KEY_VK_R, Scan(0x13, 0), 0, KeyAction::ForwardPressed},
        {KeyMessageKind::KeyUp, KEY_VK_R, Scan(0x13, 0), 0, KeyAction::ForwardReleased},
        {KeyMessageKind::KeyDown, KEY_VK_S, Scan(0x1F, 0), 0, KeyAction::ForwardPressed},
        {KeyMessageKind::KeyUp, KEY_VK_S, Scan(0x1F, 0), 0, KeyAction::ForwardReleased},
        // The screenshot key: once per press, its release dropped.
        {KeyMessageKind::KeyDown, KEY_VK_C, Scan(0x2E, 0), CS, KeyAction::SaveScreenshot},
        {KeyMessageKind::KeyDown, KEY_VK_C, Scan(0x2E, 0) | REPEAT, CS, KeyAction::Swallow},
        {KeyMessageKind::KeyUp, KEY_VK_C, Scan(0x2E, 0), CS, KeyAction::Swallow},
        {KeyMessageKind::KeyDown, KEY_VK_C, Scan(0x2E, 0), 0, KeyAction::ForwardPressed},
        {KeyMessageKind::KeyUp, KEY_VK_C, Scan(0x2E, 0), 0, KeyAction::ForwardReleased},
        // Other letters with Ctrl and Shift too.
        {KeyMessageKind::KeyDown, 0x44, Scan(0x20, 0), CS, KeyAction::ForwardPressed},
    });
}

// Alt is read from bit 29 of lParam here, since the modifiers are 0 in every step. F11's release
// is swallowed but that of Alt+Enter is forwarded. Alt+F4 and Alt+Space give Default, which leaves
// them to Windows for closing the window and opening its menu. F10 arrives as a system key even
// without Alt and must still reach the game.
TEST(KeyMap, FullScreenKeysBelongToTheHost) {
    RunSteps({
        {KeyMessageKind::KeyDown, KEY_VK_F11, Scan(0x57, 0), 0, KeyAction::ToggleFullScreen},
        {KeyMessageKind::KeyDown, KEY_VK_F11, Scan(0x57, 0) | REPEAT, 0, KeyAction::Swallow},
        {KeyMessageKind::KeyUp, KEY_VK_F11, Scan(0x57, 0), 0, KeyAction::Swallow},
        {KeyMessageKind::SysKeyDown, VK_MENU_KEY, Scan(0x38, 0) | ALT, 0,
         KeyAction::ForwardPressed},
        {KeyMessageKind::SysKeyDown, KEY_VK_RETURN, Scan(0x1C, 0) | ALT, 0,
         KeyAction::ToggleFullScreen},
        {KeyMessageKind::SysKeyDown, KEY_VK_RETURN, Scan(0x1C, 0) | ALT | REPEAT, 0,
         KeyAction::Swallow},
        // Enter's release reaches the game.
        {KeyMessageKind::SysKeyUp, KEY_VK_RETURN, Scan(0x1C, 0) | ALT, 0,
         KeyAction::ForwardReleased},
        // Enter as a system key without Alt (after F10) is the game's.
        {KeyMessageKind::SysKeyDown, KEY_VK_RETURN, Scan(0x1C, 0), 0, KeyAction::ForwardPressed},
        {KeyMessageKind::SysKeyDown, KEY_VK_F4, Scan(0x3E, 0) | ALT, 0, KeyAction::Default},
        {KeyMessageKind::SysKeyDown, KEY_VK_SPACE, Scan(0x39, 0) | ALT, 0, KeyAction::Default},
        {KeyMessageKind::SysKeyDown, VK_F10_KEY, Scan(0x44, 0), 0, KeyAction::ForwardPressed},
    });
}

// Windows' own table for messages that carry no scan code; only what the cases use.
uint32_t FakeScanCodeOfVirtualKey(uint32_t virtualKey) {
    // Returns 0 for a key it does not know, as the Windows call does when there is no translation.
    switch (virtualKey) {
    case 0x25: // left arrow
        return 0x4B;
    case 0x0D:
        return 0x1C;
    default:
        return 0;
    }
}

// The virtual key alone does not identify a key: both Enters are 0x0D and both Ctrls 0x11. The
// scan code together with the extended flag does.
struct GameKey {
    const char* name;
    uint32_t vk;
    uint32_t scanCode;
    int extended;
};

// Every key the game reads, and the editing keys that share their codes with the keypad.
const GameKey GAME_KEYS[] = {
    {"Enter", 0x0D, 0x1C, 0},       {"keypad Enter", 0x0D, 0x1C, 1}, {"Esc", 0x1B, 0x01, 0},
    {"Up", 0x26, 0x48, 1},          {"Down", 0x28, 0x50, 1},         {"Left", 0x25, 0x4B, 1},
    {"Right", 0x27, 0x4D, 1},       {"keypad 8", 0x68, 0x48, 0},     {"Right Ctrl", 0x11, 0x1D, 1},
    {"Left Ctrl", 0x11, 0x1D, 0},   {"Right Alt", 0x12, 0x38, 1},    {"Left Alt", 0x12, 0x38, 0},
    {"F1", 0x70, 0x3B, 0},          {"F2", 0x71, 0x3C, 0},           {"F10", 0x79, 0x44, 0},
    {"P", 0x50, 0x19, 0},           {"Space", 0x20, 0x39, 0},        {"Insert", 0x2D, 0x52, 1},
    {"Delete", 0x2E, 0x53, 1},      {"Home", 0x24, 0x47, 1},         {"End", 0x23, 0x4F, 1},
    {"Page Up", 0x21, 0x49, 1},     {"Page Down", 0x22, 0x51, 1},    {"Left Shift", 0x10, 0x2A, 0},
    {"Right Shift", 0x10, 0x36, 0},
};

// HeldKeys is global and keeps its marks from one test to the next, so a test that counts releases
// has to start from an empty table.
void ClearHeldKeys() {
    std::memset(HeldKeys, 0, sizeof HeldKeys);
}

TEST(KeyMap, EveryGameKeyIsPressedAndReleasedWithItsCodeAndExtendedFlag) {
    for (const GameKey& key : GAME_KEYS) {
        ClearHeldKeys();
        // Extended keys use the second block of 256 entries. Up, code 48h and extended, is entry
        // 256 + 72 = 328, while keypad 8 with the same code is entry 72.
        int index = key.extended * 256 + static_cast<int>(key.scanCode);
        // A key-down's lParam: repeat count 1, the scan code, the extended flag.
        uint32_t down = 1u | Scan(key.scanCode, key.extended);
        // A real key-up has bit 30 set for the key having been down and bit 31 for the release.
        // Whether it counts as a press is still told by the third argument of RecordKeyMessage.
        uint32_t up = down | (1u << 30) | (1u << 31);
        KeyEvent event;
        ASSERT_EQ(RecordKeyMessage(key.vk, down, 1, FakeScanCodeOfVirtualKey, &event), 1)
            << key.name;
        EXPECT_EQ(event.scanCode, key.scanCode) << key.name;
        EXPECT_EQ(event.pressed, 1) << key.name;
        EXPECT_EQ(event.extended, key.extended) << key.name;
        EXPECT_EQ(HeldKeys[index], 1) << key.name;
        // The twin key (same code, other extended flag) is a different key.
        EXPECT_EQ(HeldKeys[index ^ 256], 0) << key.name;

        ASSERT_EQ(RecordKeyMessage(key.vk, up, 0, FakeScanCodeOfVirtualKey, &event), 1) << key.name;
        EXPECT_EQ(event.scanCode, key.scanCode) << key.name;
        EXPECT_EQ(event.pressed, 0) << key.name;
        EXPECT_EQ(event.extended, key.extended) << key.name;
        EXPECT_EQ(HeldKeys[index], 0) << key.name;
        KeyEvent releases[HELD_KEY_COUNT];
        // Asking for the releases as well catches a mark left at some other entry than the one
        // checked above.
        EXPECT_EQ(ReleaseHeldKeys(releases), 0) << key.name << ": nothing left held";
    }
}

// With scan code bits of 0 the code comes from the callback, 0x25 giving 4Bh, but the extended
// flag is still taken from lParam. The key is thus held as the arrow, entry 256 + 75 = 331, and
// not as keypad 4.
TEST(KeyMap, MessagesWithoutAScanCodeAskWindowsForIt) {
    ClearHeldKeys();
    KeyEvent event;
    // A synthesised left arrow: no scan code, but the extended flag.
    ASSERT_EQ(RecordKeyMessage(0x25, 1u | (1u << 24), 1, FakeScanCodeOfVirtualKey, &event), 1);
    EXPECT_EQ(event.scanCode, 0x4B);
    EXPECT_EQ(event.extended, 1);
    EXPECT_EQ(HeldKeys[256 + 0x4B], 1);
}

// Pause is turned away by its virtual key, because its code 45h is shared with Num Lock. The
// return value 0 means there is no event to send, and nothing is marked as held.
TEST(KeyMap, PauseMakesNothing) {
    ClearHeldKeys();
    KeyEvent event;
    EXPECT_EQ(RecordKeyMessage(KEY_VK_PAUSE, Scan(0x45, 0), 1, FakeScanCodeOfVirtualKey, &event),
              0);
    EXPECT_EQ(RecordKeyMessage(KEY_VK_PAUSE, Scan(0x45, 0), 0, FakeScanCodeOfVirtualKey, &event),
              0);
    KeyEvent releases[HELD_KEY_COUNT];
    EXPECT_EQ(ReleaseHeldKeys(releases), 0);
}

// Six messages leave three keys held: the repeated Up counts once and Enter is already up. The two
// Ctrls share code 1Dh and need a release each, told apart by the extended flag.
TEST(KeyMap, ReleasingEverythingReleasesExactlyTheHeldKeys) {
    ClearHeldKeys();
    KeyEvent event;
    // Held: Left Ctrl, Right Ctrl, Up (pressed twice: auto-repeat), Enter pressed and let go.
    RecordKeyMessage(0x11, Scan(0x1D, 0), 1, FakeScanCodeOfVirtualKey, &event);
    RecordKeyMessage(0x11, Scan(0x1D, 1), 1, FakeScanCodeOfVirtualKey, &event);
    RecordKeyMessage(0x26, Scan(0x48, 1), 1, FakeScanCodeOfVirtualKey, &event);
    RecordKeyMessage(0x26, Scan(0x48, 1) | (1u << 30), 1, FakeScanCodeOfVirtualKey, &event);
    RecordKeyMessage(0x0D, Scan(0x1C, 0), 1, FakeScanCodeOfVirtualKey, &event);
    RecordKeyMessage(0x0D, Scan(0x1C, 0), 0, FakeScanCodeOfVirtualKey, &event);

    KeyEvent releases[HELD_KEY_COUNT];
    // Stops the test on a wrong count, since the loop below would otherwise read entries that were
    // not filled in.
    ASSERT_EQ(ReleaseHeldKeys(releases), 3);
    const KeyEvent expected[] = {{0x1D, 0, 0}, {0x1D, 0, 1}, {0x48, 0, 1}};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(releases[i].scanCode, expected[i].scanCode) << i;
        EXPECT_EQ(releases[i].pressed, 0) << i;
        EXPECT_EQ(releases[i].extended, expected[i].extended) << i;
    }
    // Released once: a second call (another focus loss) sends nothing more.
    EXPECT_EQ(ReleaseHeldKeys(releases), 0);
}

} // namespace
