// Showing the machine's frames in the window.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// Draws the last frame into the window's client area (black around it).
void PaintFrame(HDC dc);
