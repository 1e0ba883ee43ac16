/*
 * Decodes the bits of a key message and decides whether the key goes to the game, triggers a host
 * command, is dropped, or is left to the system. Between messages the routing remembers only
 * swallowAKeyUp, which ties the release of A to the Ctrl+Shift+A press before it.
 */
#include "host/key_map.h"

KeyRouting KeyRoutingState;

namespace {

constexpr uint32_t LPARAM_ALT_DOWN = 1u << 29;
constexpr uint32_t LPARAM_REPEAT = 1u << 30; // the key was already down

} // namespace

uint8_t ScanCodeOfKeyMessage(uint32_t lParam) {
    // Bit 23 is not part of the code: set 1 has seven-bit make codes.
    return static_cast<uint8_t>((lParam >> 16) & 0x7F);
}

int ExtendedOfKeyMessage(uint32_t lParam) {
    return (lParam >> 24) & 1;
}

KeyAction RouteKeyMessage(KeyMessageKind kind, uint32_t virtualKey, uint32_t lParam,
                          int ctrlAndShiftDown) {
    int repeat = (lParam & LPARAM_REPEAT) != 0;
    switch (kind) {
    case KeyMessageKind::KeyDown:
        if (virtualKey == KEY_VK_A && ctrlAndShiftDown) {
            KeyRoutingState.swallowAKeyUp = 1;
            // Auto-repeat is swallowed, so holding the keys toggles the sound once.
            return repeat ? KeyAction::Swallow : KeyAction::ToggleAmigaSound;
        }
        if (virtualKey == KEY_VK_F11) {
            return repeat ? KeyAction::Swallow : KeyAction::ToggleFullScreen;
        }
        return KeyAction::ForwardPressed;
    case KeyMessageKind::KeyUp:
        if (virtualKey == KEY_VK_F11) {
            return KeyAction::Swallow;
        }
        // The flag decides, not the modifiers: Ctrl or Shift may already be up when A is released,
        // and the game never saw this press.
        if (virtualKey == KEY_VK_A && KeyRoutingState.swallowAKeyUp) {
            KeyRoutingState.swallowAKeyUp = 0;
            return KeyAction::Swallow;
        }
        return KeyAction::ForwardReleased;
    case KeyMessageKind::SysKeyDown:
        if (virtualKey == KEY_VK_RETURN && (lParam & LPARAM_ALT_DOWN) != 0) {
            return repeat ? KeyAction::Swallow : KeyAction::ToggleFullScreen;
        }
        if ((virtualKey == KEY_VK_F4 || virtualKey == KEY_VK_SPACE) &&
            (lParam & LPARAM_ALT_DOWN) != 0) {
            // Alt+F4 and Alt+Space keep their system meaning, closing the window and opening its
            // menu.
            return KeyAction::Default;
        }
        return KeyAction::ForwardPressed;
    case KeyMessageKind::SysKeyUp:
        return KeyAction::ForwardReleased;
    }
    return KeyAction::Default;
}
