// The window's keyboard messages as PC scan codes for the game, and the host's own keys.
#include "host/win32_host.h"

#include "devices/keyboard.h"
#include "host/key_map.h"
#include "host/settings.h"

namespace {

// 1 while the key is down; index = extended x 256 + scan code.
uint8_t HeldKeys[HELD_KEY_COUNT];

// The high bit of GetKeyState says the key is down; the low bit is only its toggle state, so the
// mask leaves it out.
int CtrlAndShiftDown() {
    return (GetKeyState(VK_CONTROL) & 0x8000) != 0 && (GetKeyState(VK_SHIFT) & 0x8000) != 0;
}

KeyMessageKind KindOf(UINT message) {
    switch (message) {
    case WM_KEYDOWN:
        return KeyMessageKind::KeyDown;
    case WM_KEYUP:
        return KeyMessageKind::KeyUp;
    case WM_SYSKEYDOWN:
        return KeyMessageKind::SysKeyDown;
    default:
        return KeyMessageKind::SysKeyUp;
    }
}

} // namespace

// Records the key in HeldKeys even while no game runs, but pushes it to the ring only during a
// game. ReleaseAllKeys relies on that record to find the keys still down.
void ForwardKeyMessage(UINT virtualKey, LPARAM lParam, int pressed) {
    if (virtualKey == VK_PAUSE) {
        return;
    }
    uint32_t bits = static_cast<uint32_t>(lParam);
    int extended = ExtendedOfKeyMessage(bits);
    uint32_t scanCode = ScanCodeOfKeyMessage(bits);
    // Messages made by software can carry scan code 0; the code is then looked up from the virtual
    // key.
    if (scanCode == 0) {
        scanCode = MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
    }
    // An extended key with scan code 0x1D lands at 256 + 29 = 285, apart from its plain twin at
    // 29; the remainder keeps the index inside the array.
    HeldKeys[(extended * 256 + scanCode) % HELD_KEY_COUNT] = static_cast<uint8_t>(pressed);
    if (Host.gameRunning) {
        KeyRingPush(static_cast<uint8_t>(scanCode), pressed, extended);
    }
}

void ReleaseAllKeys() {
    for (int index = 0; index < HELD_KEY_COUNT; index++) {
        if (!HeldKeys[index]) {
            continue;
        }
        HeldKeys[index] = 0;
        if (Host.gameRunning) {
            // Undoes the index: 285 gives 285 % 128 = 29 with extended set.
            KeyRingPush(static_cast<uint8_t>(index % 128), 0, index >= 256);
        }
    }
}

// The game controller's hook: polled once per frame and every 15 ms while paused.
void PollGamepad() {}

// Returns 1 when the message has been dealt with here and 0 when it is left to default handling.
int HandleKeyMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    UINT virtualKey = static_cast<UINT>(wParam);
    *result = 0;
    switch (RouteKeyMessage(KindOf(message), virtualKey, static_cast<uint32_t>(lParam),
                            CtrlAndShiftDown())) {
    case KeyAction::ForwardPressed:
        ForwardKeyMessage(virtualKey, lParam, 1);
        return 1;
    case KeyAction::ForwardReleased:
        ForwardKeyMessage(virtualKey, lParam, 0);
        return 1;
    case KeyAction::ToggleFullScreen:
        SetFullScreen(!Host.fullScreen);
        UpdateMenuChecks();
        return 1;
    case KeyAction::ToggleAmigaSound:
        SetAmigaSound(!Settings.amigaSound);
        return 1;
    case KeyAction::Swallow:
        return 1;
    case KeyAction::Default:
        return 0;
    }
    return 0;
}
