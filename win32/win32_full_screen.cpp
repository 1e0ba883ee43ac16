// Full screen, and the place the window goes back to from it.
#include "win32/win32_full_screen.h"

#include <string>

#include "win32/win32_host_state.h"
#include "win32/win32_settings.h"
#include "win32/window_placement.h"

namespace {

WINDOWPLACEMENT EmptyPlacement() {
    WINDOWPLACEMENT placement = {};
    placement.length = sizeof placement;
    return placement;
}

WINDOWPLACEMENT savedPlacement = EmptyPlacement();

} // namespace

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
