#include "win32/key_map.h"

KeyRouting KeyRoutingState;
uint8_t HeldKeys[HELD_KEY_COUNT];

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

namespace {

// The host's letters: Ctrl+Shift and a letter. The letter stays the host's until it comes up,
// so that its repeats and its release never reach the game whatever Ctrl and Shift do
// meanwhile.
KeyAction RouteHostLetterDown(uint32_t virtualKey, int repeat) {
    if (repeat && virtualKey == KeyRoutingState.hostLetter) {
        return KeyAction::Swallow;
    }
    KeyRoutingState.hostLetter = virtualKey;
    switch (virtualKey) {
    case KEY_VK_S:
        return KeyAction::QuickSave;
    case KEY_VK_L:
        return KeyAction::QuickLoad;
    case KEY_VK_C:
        return KeyAction::SaveScreenshot;
    default:
        return KeyAction::RewindHold;
    }
}

int IsHostLetter(uint32_t virtualKey) {
    return virtualKey == KEY_VK_S || virtualKey == KEY_VK_L || virtualKey == KEY_VK_R ||
           virtualKey == KEY_VK_C;
}

} // namespace

KeyAction RouteKeyMessage(KeyMessageKind kind, uint32_t virtualKey, uint32_t lParam,
                          int ctrlAndShiftDown) {
    int repeat = (lParam & LPARAM_REPEAT) != 0;
    if (kind == KeyMessageKind::KeyDown && IsHostLetter(virtualKey) &&
        (ctrlAndShiftDown || virtualKey == KeyRoutingState.hostLetter)) {
        return RouteHostLetterDown(virtualKey, repeat);
    }
    if ((kind == KeyMessageKind::KeyUp || kind == KeyMessageKind::SysKeyUp) && virtualKey != 0 &&
        virtualKey == KeyRoutingState.hostLetter) {
        KeyRoutingState.hostLetter = 0;
        return virtualKey == KEY_VK_R ? KeyAction::RewindRelease : KeyAction::Swallow;
    }
    switch (kind) {
    case KeyMessageKind::KeyDown:
        if (virtualKey == KEY_VK_A && ctrlAndShiftDown) {
            KeyRoutingState.swallowAKeyUp = 1;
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
            return KeyAction::Default;
        }
        return KeyAction::ForwardPressed;
    case KeyMessageKind::SysKeyUp:
        return KeyAction::ForwardReleased;
    }
    return KeyAction::Default;
}

int RecordKeyMessage(uint32_t virtualKey, uint32_t lParam, int pressed,
                     uint32_t (*scanCodeOfVirtualKey)(uint32_t virtualKey), KeyEvent* event) {
    // Pause sends a make code without a break code on a real keyboard; the game has no use
    // for it.
    if (virtualKey == KEY_VK_PAUSE) {
        return 0;
    }
    int extended = ExtendedOfKeyMessage(lParam);
    uint32_t scanCode = ScanCodeOfKeyMessage(lParam);
    if (scanCode == 0) {
        // Synthesised messages may come without a scan code.
        scanCode = scanCodeOfVirtualKey(virtualKey) & 0xFF;
    }
    HeldKeys[extended * 256 + scanCode] = static_cast<uint8_t>(pressed != 0);
    event->scanCode = static_cast<uint8_t>(scanCode);
    event->pressed = pressed != 0;
    event->extended = extended;
    return 1;
}

int ReleaseHeldKeys(KeyEvent* releases) {
    int count = 0;
    for (int index = 0; index < HELD_KEY_COUNT; index++) {
        if (!HeldKeys[index]) {
            continue;
        }
        HeldKeys[index] = 0;
        releases[count].scanCode = static_cast<uint8_t>(index % 128);
        releases[count].pressed = 0;
        releases[count].extended = index >= 256;
        count++;
    }
    return count;
}
