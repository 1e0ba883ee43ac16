// Following the Windows colour mode: the process-wide preferred mode, the dark title bar, and
// what the About box needs to colour itself.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>

using ThemeSetAppModeFn = int(WINAPI*)(int mode);
using ThemeAllowDarkForWindowFn = BOOL(WINAPI*)(HWND window, BOOL allow);
using ThemePlainFn = void(WINAPI*)();

// What this Windows offers, probed once. The four uxtheme exports (reached by ordinal, as
// they have no names) are either all present or all null.
struct ThemeSupport {
    bool probed = false;
    uint32_t osBuild = 0; // 0 when unknown or older than Windows 10
    ThemeSetAppModeFn setAppMode = nullptr;
    ThemeAllowDarkForWindowFn allowDarkForWindow = nullptr;
    ThemePlainFn refreshColorPolicy = nullptr;
    ThemePlainFn flushMenuThemes = nullptr;
};

extern ThemeSupport Theme;

// Fills Theme on the first call.
void ProbeTheming();
// True when the user's setting asks applications to be dark.
bool ReadDarkPreference();
// Lets a top-level window (the main window or the About box) have a dark or light title bar.
void ApplyDarkTitleBar(HWND window, bool dark);
// Colours the main window as the user's setting asks; redraws it when asked.
void ApplyThemeToWindow(bool redraw);
