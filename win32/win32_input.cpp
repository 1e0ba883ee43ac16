// The window's keyboard messages and the game controller as PC scan codes for the game, and the
// host's own keys.
#include "win32/win32_input.h"

#include <xinput.h>

#include "core/machine_face.h"
#include "win32/key_map.h"
#include "win32/pad_map.h"
#include "win32/settings.h"
#include "win32/win32_full_screen.h"
#include "win32/win32_host_state.h"
#include "win32/win32_menu.h"
#include "win32/win32_music.h"
#include "win32/win32_screenshot.h"
#include "win32/win32_states.h"

namespace {

using XInputGetStateFn = DWORD(WINAPI*)(DWORD userIndex, XINPUT_STATE* state);

// The controller library, loaded on the first poll and kept for the process. Tried once: a
// machine without XInput pays for the search only then.
struct PadLibrary {
    int loadTried = 0;
    XInputGetStateFn getState = nullptr;
};

PadLibrary Pad;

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

uint32_t ScanCodeOfVirtualKey(uint32_t virtualKey) {
    return MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
}

void LoadPadLibrary() {
    Pad.loadTried = 1;
    HMODULE library = LoadLibraryExW(L"xinput1_4.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library == nullptr) {
        library = LoadLibraryExW(L"xinput9_1_0.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    if (library != nullptr) {
        Pad.getState = reinterpret_cast<XInputGetStateFn>(
            reinterpret_cast<void*>(GetProcAddress(library, "XInputGetState")));
    }
}

} // namespace

void ForwardKeyMessage(UINT virtualKey, LPARAM lParam, bool pressed) {
    KeyEvent event;
    if (RecordKeyMessage(virtualKey, static_cast<uint32_t>(lParam), pressed, ScanCodeOfVirtualKey,
                         &event) &&
        Host.gameRunning) {
        MachineKeyEvent(event.scanCode, event.pressed, event.extended);
    }
}

void ReleaseAllKeys() {
    // A rewind key whose release the window will not see any more is let go now.
    KeyRoutingState.hostLetter = 0;
    RewindKey(false);
    KeyEvent releases[HELD_KEY_COUNT];
    int count = ReleaseHeldKeys(releases);
    if (!Host.gameRunning) {
        return;
    }
    for (int i = 0; i < count; i++) {
        MachineKeyEvent(releases[i].scanCode, 0, releases[i].extended);
    }
}

void PollGamepad() {
    if (!Pad.loadTried) {
        LoadPadLibrary();
    }
    // Another window in front reads as nothing held, so held controller keys are let go.
    uint32_t buttons = 0;
    bool rewindHeld = false;
    if (Pad.getState != nullptr && Host.gameRunning && GetForegroundWindow() == Host.window &&
        Host.window != nullptr) {
        XINPUT_STATE state = {};
        if (Pad.getState(0, &state) == ERROR_SUCCESS) {
            buttons = PadButtonsOfState(state.Gamepad.wButtons, state.Gamepad.sThumbLX,
                                        state.Gamepad.sThumbLY);
            rewindHeld = PadRewindHeld(state.Gamepad.wButtons) != 0;
        }
    }
    RewindPad(rewindHeld);
    KeyEvent events[PAD_MAP_ROWS];
    int count = PadUpdate(buttons, events);
    if (!Host.gameRunning) {
        return;
    }
    for (int i = 0; i < count; i++) {
        MachineKeyEvent(events[i].scanCode, events[i].pressed, events[i].extended);
    }
}

bool HandleKeyMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    UINT virtualKey = static_cast<UINT>(wParam);
    *result = 0;
    switch (RouteKeyMessage(KindOf(message), virtualKey, static_cast<uint32_t>(lParam),
                            CtrlAndShiftDown())) {
    case KeyAction::ForwardPressed:
        ForwardKeyMessage(virtualKey, lParam, true);
        return true;
    case KeyAction::ForwardReleased:
        ForwardKeyMessage(virtualKey, lParam, false);
        return true;
    case KeyAction::ToggleFullScreen:
        SetFullScreen(!Host.fullScreen);
        UpdateMenuChecks();
        return true;
    case KeyAction::ToggleAmigaSound:
        SetAmigaSound(!Settings.amigaSound);
        return true;
    case KeyAction::QuickSave:
        SaveStateSlot(1);
        return true;
    case KeyAction::QuickLoad:
        LoadStateSlot(1);
        return true;
    case KeyAction::RewindHold:
        RewindKey(true);
        return true;
    case KeyAction::RewindRelease:
        RewindKey(false);
        return true;
    case KeyAction::SaveScreenshot:
        SaveScreenshot();
        return true;
    case KeyAction::Swallow:
        return true;
    case KeyAction::Default:
        return false;
    }
    return false;
}
