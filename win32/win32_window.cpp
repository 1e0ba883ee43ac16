// The main window: its procedure, the system menu with every command, and full screen.
#include "win32/win32_window.h"

#include "audio_out/audio_output.h"
#include "core/machine_face.h"
#include "win32/settings.h"
#include "win32/win32_about.h"
#include "win32/win32_host_state.h"
#include "win32/win32_input.h"
#include "win32/win32_main.h"
#include "win32/win32_present.h"
#include "win32/win32_screenshot.h"
#include "win32/win32_settings.h"
#include "win32/win32_states.h"
#include "win32/win32_theme.h"
#include "win32/window_placement.h"

namespace {

// System-menu command identifiers: multiples of 16, since Windows keeps the low four bits of
// WM_SYSCOMMAND's wParam for itself. They stay below 0xF000, where the system's own SC_ commands
// begin, and fit the 16 bits of a WM_COMMAND's identifier.
enum MenuCommand : UINT {
    CMD_FULL_SCREEN = 4112,
    CMD_ASPECT_43 = 4128,
    CMD_INTEGER_SCALING = 4144,
    CMD_SMOOTH_SCALING = 4160,
    CMD_MUTE = 4176,
    CMD_LOCATE_GAME = 4192,
    CMD_RESTART = 4208,
    CMD_ABOUT = 4224,
    CMD_PAUSE_INACTIVE = 4240,
    CMD_CRT = 4256,
    CMD_DOS_SOUND = 4272,
    CMD_AMIGA_SOUND = 4288,
    CMD_LOCATE_AMIGA_DISK = 4304,
    CMD_SAVE_SCREENSHOT = 4320,
    CMD_VOLUME_100 = 4336, // the volume steps, loudest first, 16 apart
    CMD_VOLUME_75 = 4352,
    CMD_VOLUME_50 = 4368,
    CMD_VOLUME_25 = 4384,
};

constexpr UINT VOLUME_COMMAND_STEP = 16;
constexpr int VOLUME_STEP_COUNT = sizeof VOLUME_STEPS / sizeof VOLUME_STEPS[0];

UINT VolumeCommand(int percent) {
    for (int i = 0; i < VOLUME_STEP_COUNT; i++) {
        if (VOLUME_STEPS[i] == percent) {
            return CMD_VOLUME_100 + VOLUME_COMMAND_STEP * static_cast<UINT>(i);
        }
    }
    return CMD_VOLUME_100;
}

constexpr int MIN_TRACK_WIDTH = 340;
constexpr int MIN_TRACK_HEIGHT = 280;
constexpr LPARAM KEYMENU_ALONE = 0;      // Alt or F10 released on its own
constexpr LPARAM KEYMENU_ALT_ENTER = 13; // Alt+Enter: the host's full-screen key
constexpr UINT_PTR TITLE_NOTICE_TIMER = 1;

// The title the window shows when no notice is in it, and whether one is.
struct TitleState {
    const wchar_t* base = L"ZUB!";
    int noticeShown = 0;
};

TitleState Title;

WINDOWPLACEMENT EmptyPlacement() {
    WINDOWPLACEMENT placement = {};
    placement.length = sizeof placement;
    return placement;
}

WINDOWPLACEMENT savedPlacement = EmptyPlacement();

UINT CheckFlag(int on) {
    return MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED);
}

void ApplyDisplayChange() {
    SaveSettings();
    UpdateMenuChecks();
    InvalidateRect(Host.window, nullptr, FALSE);
}

void ToggleFullScreen() {
    SetFullScreen(!Host.fullScreen);
    UpdateMenuChecks();
}

void LocateGameFilesCommand() {
    Host.pauseCount++;
    wchar_t folder[HOST_WIDE_PATH_CHARS] = {};
    if (PickGameFolder(Host.window, folder)) {
        WriteSettingString(L"GameDir", folder);
        Utf8FromWide(folder, Host.gameFolderUtf8, HOST_FOLDER_UTF8_BYTES);
        StartGame();
    }
    LeavePause();
}

void RunCommand(UINT command) {
    switch (command) {
    case CMD_FULL_SCREEN:
        ToggleFullScreen();
        break;
    case CMD_ASPECT_43:
        SetScale(SCALE_ASPECT_43);
        ApplyDisplayChange();
        break;
    case CMD_INTEGER_SCALING:
        SetScale(SCALE_INTEGER);
        ApplyDisplayChange();
        break;
    case CMD_SMOOTH_SCALING:
        SetScale(SCALE_SMOOTH);
        ApplyDisplayChange();
        break;
    case CMD_CRT:
        Settings.crt = !Settings.crt;
        ApplyDisplayChange();
        break;
    case CMD_DOS_SOUND:
        ChooseAmigaSound(0);
        MachineSetAmigaMusic(0);
        SaveSettings();
        UpdateMenuChecks();
        break;
    case CMD_AMIGA_SOUND:
        SetAmigaSound(true);
        break;
    case CMD_LOCATE_AMIGA_DISK:
        Host.pauseCount++;
        PickAmigaDisk(Host.window);
        LeavePause();
        UpdateMenuChecks();
        break;
    case CMD_MUTE:
        Settings.mute = !Settings.mute;
        AudioSetMute(EffectiveMute(Host.inactive));
        SaveSettings();
        UpdateMenuChecks();
        break;
    case CMD_VOLUME_100:
    case CMD_VOLUME_75:
    case CMD_VOLUME_50:
    case CMD_VOLUME_25:
        SetVolume(
            static_cast<uint32_t>(VOLUME_STEPS[(command - CMD_VOLUME_100) / VOLUME_COMMAND_STEP]));
        AudioSetVolume(Settings.volumePercent);
        SaveSettings();
        UpdateMenuChecks();
        break;
    case CMD_PAUSE_INACTIVE:
        // The title and the mute follow at the next activation change.
        Settings.pauseInactive = !Settings.pauseInactive;
        SaveSettings();
        UpdateMenuChecks();
        break;
    case CMD_RESTART:
        if (MessageBoxW(Host.window, L"Restart the game from the beginning?", L"ZUB!",
                        MB_OKCANCEL | MB_ICONQUESTION) == IDOK) {
            StartGame();
        }
        break;
    case CMD_LOCATE_GAME:
        LocateGameFilesCommand();
        break;
    case CMD_ABOUT:
        ShowAboutBox();
        break;
    case CMD_SAVE_SCREENSHOT:
        SaveScreenshot();
        break;
    default:
        break;
    }
}

int IsMenuCommand(UINT command) {
    switch (command) {
    case CMD_FULL_SCREEN:
    case CMD_ASPECT_43:
    case CMD_INTEGER_SCALING:
    case CMD_SMOOTH_SCALING:
    case CMD_MUTE:
    case CMD_LOCATE_GAME:
    case CMD_RESTART:
    case CMD_ABOUT:
    case CMD_PAUSE_INACTIVE:
    case CMD_CRT:
    case CMD_DOS_SOUND:
    case CMD_AMIGA_SOUND:
    case CMD_LOCATE_AMIGA_DISK:
    case CMD_VOLUME_100:
    case CMD_VOLUME_75:
    case CMD_VOLUME_50:
    case CMD_VOLUME_25:
    case CMD_SAVE_SCREENSHOT:
        return 1;
    default:
        return 0;
    }
}

// One of the program's own commands, from whichever message brought it; 0 when it is none.
int RunProgramCommand(UINT command) {
    if (IsMenuCommand(command)) {
        RunCommand(command);
        return 1;
    }
    return RunStatesCommand(command);
}

void OnActivateApp(int active) {
    Title.base = L"ZUB!";
    if (active) {
        Host.inactive = false;
    } else {
        ReleaseAllKeys();
        Host.inactive = true;
        if (Settings.pauseInactive) {
            Title.base = L"ZUB! (paused)";
        }
    }
    // A notice keeps the title bar until its time is up; the new title follows then.
    if (!Title.noticeShown) {
        SetWindowTextW(Host.window, Title.base);
    }
    AudioSetMute(EffectiveMute(Host.inactive));
}

void EndTitleNotice() {
    KillTimer(Host.window, TITLE_NOTICE_TIMER);
    Title.noticeShown = 0;
    SetWindowTextW(Host.window, Title.base);
}

} // namespace

void BuildSystemMenu() {
    GetSystemMenu(Host.window, TRUE);
    HMENU menu = GetSystemMenu(Host.window, FALSE);
    if (menu == nullptr) {
        return;
    }
    // Close goes back at the very end, under the program's own items.
    DeleteMenu(menu, SC_CLOSE, MF_BYCOMMAND);
    int count = GetMenuItemCount(menu);
    if (count > 0 && (GetMenuState(menu, count - 1, MF_BYPOSITION) & MF_SEPARATOR) != 0) {
        DeleteMenu(menu, count - 1, MF_BYPOSITION);
    }

    AppendMenuW(menu, MF_STRING, CMD_FULL_SCREEN, L"&Full screen\tAlt+Enter");
    HMENU display = CreatePopupMenu();
    AppendMenuW(display, MF_STRING, CMD_ASPECT_43, L"&4:3 aspect ratio");
    AppendMenuW(display, MF_STRING, CMD_INTEGER_SCALING, L"&Integer scaling");
    AppendMenuW(display, MF_STRING, CMD_SMOOTH_SCALING, L"&Smooth scaling");
    AppendMenuW(display, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(display, MF_STRING, CMD_CRT, L"&CRT scanlines");
    AppendMenuW(menu, MF_STRING | MF_POPUP, reinterpret_cast<UINT_PTR>(display), L"&Display");
    HMENU sound = CreatePopupMenu();
    AppendMenuW(sound, MF_STRING, CMD_DOS_SOUND, L"&DOS (AdLib)\tCtrl+Shift+A");
    AppendMenuW(sound, MF_STRING, CMD_AMIGA_SOUND, L"&Amiga (TFMX)\tCtrl+Shift+A");
    AppendMenuW(sound, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(sound, MF_STRING, CMD_LOCATE_AMIGA_DISK, L"&Locate Amiga disk\u2026");
    AppendMenuW(sound, MF_SEPARATOR, 0, nullptr);
    HMENU volume = CreatePopupMenu();
    AppendMenuW(volume, MF_STRING, CMD_VOLUME_100, L"&100 %");
    AppendMenuW(volume, MF_STRING, CMD_VOLUME_75, L"&75 %");
    AppendMenuW(volume, MF_STRING, CMD_VOLUME_50, L"&50 %");
    AppendMenuW(volume, MF_STRING, CMD_VOLUME_25, L"&25 %");
    AppendMenuW(sound, MF_STRING | MF_POPUP, reinterpret_cast<UINT_PTR>(volume), L"&Volume");
    AppendMenuW(menu, MF_STRING | MF_POPUP, reinterpret_cast<UINT_PTR>(sound), L"&Sound");
    AppendMenuW(menu, MF_STRING, CMD_MUTE, L"&Mute sound");
    AppendMenuW(menu, MF_STRING, CMD_PAUSE_INACTIVE, L"&Pause when inactive");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, CMD_SAVE_SCREENSHOT, L"Sa&ve screenshot\tCtrl+Shift+C");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, CMD_RESTART, L"&Restart game");
    AppendStatesMenu(menu);
    if (!MachineGamePackInUse()) {
        AppendMenuW(menu, MF_STRING, CMD_LOCATE_GAME, L"&Locate game files\u2026");
    }
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, CMD_ABOUT, L"&About\u2026");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, SC_CLOSE, L"&Close\tAlt+F4");
    SetMenuDefaultItem(menu, SC_CLOSE, FALSE);
    UpdateMenuChecks();
}

void UpdateMenuChecks() {
    HMENU menu = GetSystemMenu(Host.window, FALSE);
    if (menu == nullptr) {
        return;
    }
    CheckMenuItem(menu, CMD_FULL_SCREEN, CheckFlag(Host.fullScreen));
    UINT scaleItem = Settings.scale == SCALE_ASPECT_43 ? CMD_ASPECT_43
                     : Settings.scale == SCALE_SMOOTH  ? CMD_SMOOTH_SCALING
                                                       : CMD_INTEGER_SCALING;
    CheckMenuRadioItem(menu, CMD_ASPECT_43, CMD_SMOOTH_SCALING, scaleItem, MF_BYCOMMAND);
    CheckMenuItem(menu, CMD_CRT, CheckFlag(Settings.crt));
    CheckMenuItem(menu, CMD_MUTE, CheckFlag(Settings.mute));
    CheckMenuItem(menu, CMD_PAUSE_INACTIVE, CheckFlag(Settings.pauseInactive));
    CheckMenuRadioItem(menu, CMD_DOS_SOUND, CMD_AMIGA_SOUND,
                       Settings.amigaSound ? CMD_AMIGA_SOUND : CMD_DOS_SOUND, MF_BYCOMMAND);
    CheckMenuRadioItem(menu, CMD_VOLUME_100, CMD_VOLUME_25, VolumeCommand(Settings.volumePercent),
                       MF_BYCOMMAND);
    UpdateStatesMenu();
}

void ShowTitleNotice(const wchar_t* text, UINT millis) {
    std::wstring title = std::wstring(L"ZUB! - ") + text;
    SetWindowTextW(Host.window, title.c_str());
    Title.noticeShown = 1;
    SetTimer(Host.window, TITLE_NOTICE_TIMER, millis, nullptr);
}

void SetFullScreen(bool on) {
    LONG style = GetWindowLongW(Host.window, GWL_STYLE);
    if (on) {
        // Entering twice must not overwrite the placement to return to.
        if (!Host.fullScreen || (style & WS_OVERLAPPEDWINDOW) != 0) {
            GetWindowPlacement(Host.window, &savedPlacement);
        }
        HMONITOR monitor = MonitorFromWindow(Host.window, MONITOR_DEFAULTTOPRIMARY);
        MONITORINFO info = {};
        info.cbSize = sizeof info;
        GetMonitorInfoW(monitor, &info);
        // A maximised window leaves that state behind too: its placement brings it back.
        SetWindowLongW(Host.window, GWL_STYLE,
                       (style & ~(WS_OVERLAPPEDWINDOW | WS_MAXIMIZE)) | WS_POPUP);
        SetWindowPos(Host.window, nullptr, info.rcMonitor.left, info.rcMonitor.top,
                     info.rcMonitor.right - info.rcMonitor.left,
                     info.rcMonitor.bottom - info.rcMonitor.top,
                     SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    } else if ((style & WS_OVERLAPPEDWINDOW) == 0) {
        SetWindowLongW(Host.window, GWL_STYLE,
                       (style & ~(WS_POPUP | WS_OVERLAPPEDWINDOW)) | WS_OVERLAPPEDWINDOW);
        // A window that was maximised is put back at its normal place and maximised from
        // there, so that it takes the size of the monitor it is on now.
        WINDOWPLACEMENT back = savedPlacement;
        const int maximise = back.showCmd == SW_SHOWMAXIMIZED;
        if (maximise) {
            back.showCmd = SW_SHOWNORMAL;
        }
        SetWindowPlacement(Host.window, &back);
        SetWindowPos(Host.window, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
        if (maximise) {
            ShowWindow(Host.window, SW_MAXIMIZE);
        }
    }
    Host.fullScreen = on;
    SaveSettings();
    if (!on) {
        SaveWindowPlacement();
    }
}

void SaveWindowPlacement() {
    WINDOWPLACEMENT placement = EmptyPlacement();
    if (Host.fullScreen) {
        // Full screen is not a place: the window's own is the one it goes back to.
        placement = savedPlacement;
    } else if (!GetWindowPlacement(Host.window, &placement)) {
        return;
    }
    RECT normal = placement.rcNormalPosition;
    if (normal.right <= normal.left || normal.bottom <= normal.top) {
        return;
    }
    // The placement counts from the work area's corner, the setting from the screen's.
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(MonitorFromRect(&normal, MONITOR_DEFAULTTONEAREST), &info)) {
        OffsetRect(&normal, info.rcWork.left - info.rcMonitor.left,
                   info.rcWork.top - info.rcMonitor.top);
    }
    WindowPlacementSetting setting;
    setting.left = normal.left;
    setting.top = normal.top;
    setting.width = normal.right - normal.left;
    setting.height = normal.bottom - normal.top;
    setting.maximised =
        placement.showCmd == SW_SHOWMAXIMIZED ||
        (placement.showCmd == SW_SHOWMINIMIZED && (placement.flags & WPF_RESTORETOMAXIMIZED) != 0);
    std::u16string text = PlacementText(setting);
    WriteSettingString(L"WindowPlacement", reinterpret_cast<const wchar_t*>(text.c_str()));
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_KILLFOCUS:
        ReleaseAllKeys();
        break;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        PaintFrame(dc);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_CLOSE:
        // The window is destroyed after the main loop, once the audio is closed.
        Host.quitRequested = true;
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SETTINGCHANGE:
        if (lParam != 0 && CompareStringOrdinal(reinterpret_cast<const wchar_t*>(lParam), -1,
                                                L"ImmersiveColorSet", -1, TRUE) == CSTR_EQUAL) {
            ApplyThemeToWindow(true);
        }
        break;
    case WM_ACTIVATEAPP:
        OnActivateApp(wParam != 0);
        break;
    case WM_SETCURSOR:
        if (LOWORD(lParam) == HTCLIENT && Host.fullScreen) {
            SetCursor(nullptr);
            return 1;
        }
        break;
    case WM_GETMINMAXINFO: {
        MINMAXINFO* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize.x = MIN_TRACK_WIDTH;
        info->ptMinTrackSize.y = MIN_TRACK_HEIGHT;
        return 0;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: {
        LRESULT result = 0;
        if (HandleKeyMessage(window, message, wParam, lParam, &result)) {
            return result;
        }
        break;
    }
    case WM_SYSCOMMAND: {
        UINT command = static_cast<UINT>(wParam & ~static_cast<WPARAM>(0xF));
        if (command > SC_KEYMENU) {
            break;
        }
        if (command == SC_KEYMENU) {
            // Alt or F10 alone belong to the game; Alt+Enter is the full-screen key.
            if (lParam == KEYMENU_ALONE || lParam == KEYMENU_ALT_ENTER) {
                return 0;
            }
            break;
        }
        if (RunProgramCommand(command)) {
            return 0;
        }
        break;
    }
    case WM_COMMAND:
        // Wine sends an item of a popup under the system menu as WM_COMMAND, where Windows sends
        // WM_SYSCOMMAND; the system's own commands come as WM_SYSCOMMAND only.
        if (RunProgramCommand(LOWORD(wParam))) {
            return 0;
        }
        break;
    case WM_INITMENUPOPUP:
        UpdateMenuChecks();
        break;
    case WM_TIMER:
        if (wParam == TITLE_NOTICE_TIMER) {
            EndTitleNotice();
            return 0;
        }
        break;
    case WM_ENTERMENULOOP:
    case WM_ENTERSIZEMOVE:
        Host.pauseCount++;
        ReleaseAllKeys();
        break;
    case WM_EXITMENULOOP:
    case WM_EXITSIZEMOVE:
        LeavePause();
        break;
    case WM_DPICHANGED:
        if (!Host.fullScreen) {
            const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(window, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
