// The main window's procedure: each message to the part of the program that handles it.
#include "win32/win32_window.h"

#include "audio_out/audio_output.h"
#include "win32/settings.h"
#include "win32/win32_commands.h"
#include "win32/win32_host_state.h"
#include "win32/win32_input.h"
#include "win32/win32_menu.h"
#include "win32/win32_present.h"
#include "win32/win32_theme.h"
#include "win32/win32_title.h"

namespace {

constexpr int MIN_TRACK_WIDTH = 340;
constexpr int MIN_TRACK_HEIGHT = 280;
constexpr LPARAM KEYMENU_ALONE = 0;      // Alt or F10 released on its own
constexpr LPARAM KEYMENU_ALT_ENTER = 13; // Alt+Enter: the host's full-screen key

void OnActivateApp(int active) {
    const wchar_t* title = PROGRAM_TITLE;
    if (active) {
        Host.inactive = false;
    } else {
        ReleaseAllKeys();
        Host.inactive = true;
        if (Settings.pauseInactive) {
            title = L"ZUB! (paused)";
        }
    }
    SetTitleBase(title);
    AudioSetMute(EffectiveMute(Host.inactive));
}

} // namespace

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
