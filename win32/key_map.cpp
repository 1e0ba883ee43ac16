#include "win32/key_map.h"

#include "win32/controls.h"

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

KeyAction ActionOfHotKey(HotKey hot) {
    switch (hot) {
    case HotKey::QuickSave:
        return KeyAction::QuickSave;
    case HotKey::QuickLoad:
        return KeyAction::QuickLoad;
    case HotKey::Rewinding:
        return KeyAction::RewindHold;
    case HotKey::Screenshot:
        return KeyAction::SaveScreenshot;
    case HotKey::FullScreen:
        return KeyAction::ToggleFullScreen;
    case HotKey::AmigaMusic:
        return KeyAction::ToggleAmigaSound;
    case HotKey::Count:
        break;
    }
    return KeyAction::ForwardPressed;
}

} // namespace

KeyAction RouteKeyMessage(KeyMessageKind kind, uint32_t virtualKey, uint32_t lParam,
                          uint32_t modifiers) {
    int repeat = (lParam & LPARAM_REPEAT) != 0;
    int alt = (lParam & LPARAM_ALT_DOWN) != 0;
    if (alt) {
        modifiers |= CONTROL_ALT;
    }
    int key =
        static_cast<int>(ControlKey(ScanCodeOfKeyMessage(lParam), ExtendedOfKeyMessage(lParam)));
    if (kind == KeyMessageKind::KeyUp || kind == KeyMessageKind::SysKeyUp) {
        if (key != KeyRoutingState.hostKey) {
            return KeyAction::ForwardReleased;
        }
        // The hot key's key was the host's from its press: its release is too, but for a system
        // key's, which reaches the game as Windows' own keys' releases do.
        HotKey hot = static_cast<HotKey>(KeyRoutingState.hostHot);
        KeyRoutingState.hostKey = -1;
        if (hot == HotKey::Rewinding) {
            return KeyAction::RewindRelease;
        }
        return kind == KeyMessageKind::SysKeyUp ? KeyAction::ForwardReleased : KeyAction::Swallow;
    }
    if (key == KeyRoutingState.hostKey) {
        return KeyAction::Swallow; // its repeats, whatever Ctrl and Shift do meanwhile
    }
    if (kind == KeyMessageKind::SysKeyDown && alt &&
        (virtualKey == KEY_VK_F4 || virtualKey == KEY_VK_SPACE)) {
        return KeyAction::Default;
    }
    // A key already held for the game when its hot key's modifiers go down stays the game's,
    // so that the game sees it come up.
    HotKey hot = repeat || ScanCodeOfKeyMessage(lParam) == 0
                     ? HotKey::Count
                     : HotKeyOfKey(static_cast<uint32_t>(key), modifiers);
    if (hot == HotKey::Count) {
        return KeyAction::ForwardPressed;
    }
    KeyRoutingState.hostKey = key;
    KeyRoutingState.hostHot = static_cast<int>(hot);
    return ActionOfHotKey(hot);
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
