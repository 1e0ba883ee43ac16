// The main window's colours follow the Windows colour mode, at start and whenever it changes.
#include "win32/win32_theme.h"

#include <dwmapi.h>

#include "win32/theme.h"
#include "win32/win32_host_state.h"

// Carries the user's light or dark preference from the registry to the process's app mode and the
// main window's title bar. ApplyThemeToWindow runs the whole path: it probes the system into
// Theme, reads the preference afresh, sets the mode, then colours the frame. ApplyDarkTitleBar
// takes the build number and exports from Theme, so ProbeTheming has to come before it.
ThemeSupport Theme;

namespace {

// The preferred-app-mode values of uxtheme's ordinal 135.
constexpr int APP_MODE_FORCE_DARK = 2;
constexpr int APP_MODE_FORCE_LIGHT = 3;
constexpr WORD ORDINAL_SET_APP_MODE = 135;
constexpr WORD ORDINAL_ALLOW_DARK_FOR_WINDOW = 133;
constexpr WORD ORDINAL_REFRESH_COLOR_POLICY = 104;
constexpr WORD ORDINAL_FLUSH_MENU_THEMES = 136;

using RtlGetVersionFn = LONG(WINAPI*)(RTL_OSVERSIONINFOW* info);

bool windowDark = false; // the last preference applied to the main window

// Gives null when the module has no such ordinal. The cast checks nothing, so Fn must match the
// export's real signature.
template <typename Fn> Fn ExportByOrdinal(HMODULE module, WORD ordinal) {
    return reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal))));
}

} // namespace

void ProbeTheming() {
    if (Theme.probed) {
        return;
    }
    // Set before the work, so that a probe that ends early is not tried again and its zero or null
    // results stand.
    Theme.probed = true;
    // GetVersionEx lies to programs without a compatibility entry; the kernel's own call
    // does not.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    RtlGetVersionFn getVersion =
        ntdll != nullptr ? reinterpret_cast<RtlGetVersionFn>(
                               reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                         : nullptr;
    RTL_OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    if (getVersion == nullptr || getVersion(&version) != 0 || version.dwMajorVersion < 10) {
        Theme.osBuild = 0;
        return;
    }
    Theme.osBuild = version.dwBuildNumber;
    if (Theme.osBuild < THEME_FIRST_DARK_APP_BUILD) {
        return;
    }
    // The module is not freed, since the pointers kept in Theme lead into it.
    HMODULE uxtheme = LoadLibraryExW(L"uxtheme.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (uxtheme == nullptr) {
        return;
    }
    Theme.setAppMode = ExportByOrdinal<ThemeSetAppModeFn>(uxtheme, ORDINAL_SET_APP_MODE);
    Theme.allowDarkForWindow =
        ExportByOrdinal<ThemeAllowDarkForWindowFn>(uxtheme, ORDINAL_ALLOW_DARK_FOR_WINDOW);
    Theme.refreshColorPolicy = ExportByOrdinal<ThemePlainFn>(uxtheme, ORDINAL_REFRESH_COLOR_POLICY);
    Theme.flushMenuThemes = ExportByOrdinal<ThemePlainFn>(uxtheme, ORDINAL_FLUSH_MENU_THEMES);
    // One missing export clears all four, because ApplyThemeToWindow tests setAppMode alone before
    // it calls three of them.
    if (Theme.setAppMode == nullptr || Theme.allowDarkForWindow == nullptr ||
        Theme.refreshColorPolicy == nullptr || Theme.flushMenuThemes == nullptr) {
        Theme.setAppMode = nullptr;
        Theme.allowDarkForWindow = nullptr;
        Theme.refreshColorPolicy = nullptr;
        Theme.flushMenuThemes = nullptr;
    }
}

bool ReadDarkPreference() {
    DWORD appsUseLightTheme = 1;
    DWORD size = sizeof appsUseLightTheme;
    LSTATUS status = RegGetValueW(
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &appsUseLightTheme, &size);
    // A missing value, or one that is no DWORD, fails the read; the status is passed along so that
    // this differs from a stored 1.
    return DarkPreferenceOfValue(status == ERROR_SUCCESS, appsUseLightTheme) != 0;
}

void ApplyDarkTitleBar(HWND window, bool dark) {
    BOOL value = dark ? TRUE : FALSE;
    if (Theme.allowDarkForWindow != nullptr) {
        Theme.allowDarkForWindow(window, value);
    }
    uint32_t attribute = DarkTitleBarAttribute(Theme.osBuild);
    // An attribute of 0 skips the call and leaves the title bar as it is.
    if (attribute != 0) {
        DwmSetWindowAttribute(window, attribute, &value, sizeof value);
    }
}

void ApplyThemeToWindow(bool redraw) {
    ProbeTheming();
    windowDark = ReadDarkPreference();
    if (Theme.setAppMode != nullptr) {
        Theme.setAppMode(windowDark ? APP_MODE_FORCE_DARK : APP_MODE_FORCE_LIGHT);
        Theme.refreshColorPolicy();
        Theme.flushMenuThemes();
    }
    // The app mode belongs to the process and is already set here, even when there is no window
    // yet to colour.
    if (Host.window == nullptr) {
        return;
    }
    ApplyDarkTitleBar(Host.window, windowDark);
    if (redraw) {
        // The frame is drawn again only when it is told that it changed.
        SetWindowPos(Host.window, nullptr, 0, 0, 0, 0,
                     SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
}
