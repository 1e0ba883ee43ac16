// The About box, and how the program's dialogs look in the dark colour mode.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// The dark mode's colours of a dialog, its edit fields and lists, and its text.
constexpr COLORREF DARK_DIALOG_COLOUR = 0x202020;
constexpr COLORREF DARK_EDIT_COLOUR = 0x2B2B2B;
constexpr COLORREF DARK_DIALOG_TEXT_COLOUR = 0xFFFFFF;

// Shows the About box over the main window until it is closed.
void ShowAboutBox();
// Draws an owner-drawn push button of a dialog, dark (on dialogBrush) or in the light theme.
void DrawDialogButton(const DRAWITEMSTRUCT* item, int dark, HBRUSH dialogBrush);
