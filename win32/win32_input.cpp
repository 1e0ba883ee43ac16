// The window's keyboard messages and the game controller as PC scan codes for the game, and the
// host's own keys.
#include "win32/win32_input.h"

#include <xinput.h>

#include "core/machine_face.h"
#include "win32/controls.h"
#include "win32/key_map.h"
#include "win32/settings.h"
#include "win32/win32_full_screen.h"
#include "win32/win32_host_state.h"
#include "win32/win32_menu.h"
#include "win32/win32_music.h"
#include "win32/win32_screenshot.h"
#include "win32/win32_states.h"
#include "win32/win32_title.h"

namespace {

using XInputGetStateFn = DWORD(WINAPI*)(DWORD userIndex, XINPUT_STATE* state);

constexpr DWORD PAD_SLOTS = 4;
// Asking for a controller that is not there is slow on some systems: while none is, the slots
// are looked at once a second.
constexpr ULONGLONG PAD_SEARCH_MILLIS = 1000;
constexpr UINT PAD_NOTICE_MILLIS = 2000;

// The controller library, loaded on the first poll and kept for the process. Tried once: a
// machine without XInput pays for the search only then. The controller played with is the
// first one found; when it goes, the others are looked for.
struct PadLibrary {
    int loadTried = 0;
    XInputGetStateFn getState = nullptr;
    int connected = 0;
    int searched = 0; // once searched, a controller coming or going is told in the title
    DWORD slot = 0;
    ULONGLONG nextSearch = 0;
};

PadLibrary Pad;

uint32_t HeldModifiers() {
    uint32_t modifiers = 0;
    if (GetKeyState(VK_CONTROL) & 0x8000) {
        modifiers |= CONTROL_CTRL;
    }
    if (GetKeyState(VK_SHIFT) & 0x8000) {
        modifiers |= CONTROL_SHIFT;
    }
    if (GetKeyState(VK_MENU) & 0x8000) {
        modifiers |= CONTROL_ALT;
    }
    return modifiers;
}

void TellMachine(const KeyEvent* events, int count) {
    if (!Host.gameRunning) {
        return;
    }
    for (int i = 0; i < count; i++) {
        MachineKeyEvent(events[i].scanCode, events[i].pressed, events[i].extended);
    }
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
    KeyEvent key;
    if (!RecordKeyMessage(virtualKey, static_cast<uint32_t>(lParam), pressed, ScanCodeOfVirtualKey,
                          &key)) {
        return;
    }
    KeyEvent events[GAME_KEY_COUNT + 1];
    int count = ControlsInput(ControlKey(key.scanCode, key.extended), key.pressed, events);
    TellMachine(events, count);
}

void ReleaseAllKeys() {
    // A rewind key whose release the window will not see any more is let go now.
    KeyRoutingState.hostKey = -1;
    RewindKey(false);
    KeyEvent releases[HELD_KEY_COUNT];
    ReleaseHeldKeys(releases);
    TellMachine(releases, ControlsReleaseAll(releases));
}

void UseControls(const ControlsTable& table) {
    KeyRoutingState.hostKey = -1;
    RewindKey(false);
    KeyEvent releases[HELD_KEY_COUNT];
    ReleaseHeldKeys(releases);
    TellMachine(releases, ControlsSetTable(table, releases));
}

bool ReadPadInputs(uint32_t* inputs, int deadZone) {
    if (!Pad.loadTried) {
        LoadPadLibrary();
    }
    *inputs = 0;
    if (Pad.getState == nullptr) {
        return false;
    }
    ULONGLONG now = GetTickCount64();
    XINPUT_STATE state = {};
    if (Pad.connected && Pad.getState(Pad.slot, &state) != ERROR_SUCCESS) {
        Pad.connected = 0;
        Pad.nextSearch = now + PAD_SEARCH_MILLIS;
        if (Pad.searched) {
            ShowTitleNotice(L"Controller disconnected", PAD_NOTICE_MILLIS);
        }
    } else if (!Pad.connected && now >= Pad.nextSearch) {
        for (DWORD slot = 0; slot < PAD_SLOTS && !Pad.connected; slot++) {
            if (Pad.getState(slot, &state) == ERROR_SUCCESS) {
                Pad.connected = 1;
                Pad.slot = slot;
                if (Pad.searched) {
                    ShowTitleNotice(L"Controller connected", PAD_NOTICE_MILLIS);
                }
            }
        }
        Pad.searched = 1;
        Pad.nextSearch = now + PAD_SEARCH_MILLIS;
    }
    if (!Pad.connected) {
        return false;
    }
    *inputs = ControlPadInputsOfState(state.Gamepad.wButtons, state.Gamepad.bLeftTrigger,
                                      state.Gamepad.bRightTrigger, state.Gamepad.sThumbLX,
                                      state.Gamepad.sThumbLY, deadZone);
    return true;
}

void PollGamepad() {
    // Another window in front reads as nothing held, so held controller keys are let go.
    uint32_t inputs = 0;
    if (Host.gameRunning && GetForegroundWindow() == Host.window && Host.window != nullptr) {
        ReadPadInputs(&inputs, Controls.table.deadZone);
    }
    uint32_t before = Controls.padInputs;
    RewindPad(HotKeyPadHeld(HotKey::Rewinding, inputs) != 0);
    KeyEvent events[(GAME_KEY_COUNT + 1) * CONTROL_PAD_INPUT_COUNT];
    int count = ControlsPadInputs(inputs, events);
    TellMachine(events, count);
    // The other hot keys act once as their button goes down.
    const struct {
        HotKey hot;
        void (*act)();
    } PAD_HOT_KEYS[] = {
        {HotKey::QuickSave, [] { SaveStateSlot(1); }},
        {HotKey::QuickLoad, [] { LoadStateSlot(1); }},
        {HotKey::Screenshot, [] { SaveScreenshot(); }},
        {HotKey::FullScreen,
         [] {
             SetFullScreen(!Host.fullScreen);
             UpdateMenuChecks();
         }},
        {HotKey::AmigaMusic, [] { SetAmigaSound(!Settings.amigaSound); }},
    };
    for (const auto& hot : PAD_HOT_KEYS) {
        if (HotKeyPadHeld(hot.hot, inputs) && !HotKeyPadHeld(hot.hot, before)) {
            hot.act();
        }
    }
}

bool HandleKeyMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    UINT virtualKey = static_cast<UINT>(wParam);
    *result = 0;
    switch (RouteKeyMessage(KindOf(message), virtualKey, static_cast<uint32_t>(lParam),
                            HeldModifiers())) {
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
