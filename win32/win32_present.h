// Showing the machine's frames in the window.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// Chooses what draws the picture, once the window exists: Direct3D 11 unless the settings ask
// for GDI or it cannot be had.
void StartPresenter();
// Draws the last frame into the window's client area (black around it).
void PaintFrame(HDC dc);
// What draws the picture, for the About box.
void DescribePresenter(wchar_t* text, int chars);
