/*
 * Builds key messages as Windows packs them and checks how their lParam is decoded and whether the
 * game or the host gets the key. The first test reads back the scan code and the extended flag
 * directly. The others give RunSteps a table of messages, which it sends in order through
 * RouteKeyMessage. Routing keeps global state between messages, so the order of the steps matters,
 * and each table starts from a cleared state.
 */
#include "host/key_map.h"

#include <gtest/gtest.h>

namespace {

// Windows sets bit 29 while Alt is held.
constexpr uint32_t ALT = 1u << 29;
// Bit 30 says the key was already down, which marks a key-down message as an auto-repeat.
constexpr uint32_t REPEAT = 1u << 30;
constexpr uint32_t VK_CONTROL_KEY = 0x11;
constexpr uint32_t VK_F10_KEY = 0x79;
constexpr uint32_t VK_MENU_KEY = 0x12;

// The code goes to bits 16 to 23 and the extended flag to bit 24: Scan(0x1D, 1) gives 0x011D0000.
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

struct RouteStep {
    KeyMessageKind kind;
    uint32_t vk;
    uint32_t lParam;
    // Set by hand in each step, as the message has no bit for it; no Shift message is needed.
    int ctrlShift;
    KeyAction action;
};

void RunSteps(const std::vector<RouteStep>& steps) {
    KeyRoutingState = KeyRouting{};
    int i = 0;
    for (const RouteStep& s : steps) {
        EXPECT_EQ(RouteKeyMessage(s.kind, s.vk, s.lParam, s.ctrlShift), s.action) << "step " << i;
        i++;
    }
}

// The repeat and the release are swallowed too, so the game sees no release of a key whose press
// it never got.
TEST(KeyMap, CtrlShiftAToggleOncePerPressAndDropsTheRelease) {
    RunSteps({
        {KeyMessageKind::KeyDown, VK_CONTROL_KEY, Scan(0x1D, 0), 0, KeyAction::ForwardPressed},
        {KeyMessageKind::KeyDown, KEY_VK_A, Scan(0x1E, 0), 1, KeyAction::ToggleAmigaSound},
        {KeyMessageKind::KeyDown, KEY_VK_A, Scan(0x1E, 0) | REPEAT, 1, KeyAction::Swallow},
        {KeyMessageKind::KeyUp, KEY_VK_A, Scan(0x1E, 0), 1, KeyAction::Swallow},
        // The next A is the game's again.
        {KeyMessageKind::KeyDown, KEY_VK_A, Scan(0x1E, 0), 0, KeyAction::ForwardPressed},
        {KeyMessageKind::KeyUp, KEY_VK_A, Scan(0x1E, 0), 0, KeyAction::ForwardReleased},
        {KeyMessageKind::KeyUp, VK_CONTROL_KEY, Scan(0x1D, 0), 0, KeyAction::ForwardReleased},
    });
}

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

} // namespace
