// The picture drawn with GDI (StretchDIBits, or the CRT filter in a memory bitmap).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>

// Draws the last frame into the window's client area through dc (black around it).
void GdiPaintFrame(HDC dc);
// The picture height the same settings give full screen on the window's monitor, so that the
// scanlines have the same pitch in a window as in full screen; destHeight when unknown.
int32_t ScanlineReferenceHeight(int32_t destHeight);
