// The main window: its procedure, its system menu, full screen and the title bar notices.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// Handles every message of the main window.
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Puts the program's commands into the window's system menu.
void BuildSystemMenu();
// Checks the menu items that match the current settings.
void UpdateMenuChecks();
// Enters or leaves full screen.
void SetFullScreen(bool on);
// Writes where the window is in windowed mode ("WindowPlacement"), also while full screen.
void SaveWindowPlacement();
// Shows "ZUB! - text" in the title bar for a while, then the title as it was.
void ShowTitleNotice(const wchar_t* text, UINT millis);
