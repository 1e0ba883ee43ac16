// The picture through Direct3D 11: a flip-model swap chain on the main window, the frame in a
// texture, scaling and the CRT scanlines in pixel shaders compiled when the program starts.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// Makes the device, the swap chain and the shaders for the main window; 0 (with a line on the
// standard error stream saying what failed) when any of them cannot be had.
int D3d11PresenterStart();
// Draws the present copy and presents it: a new frame of the machine (paced for the display),
// or the same one again for a repaint. A lost device is made again; 0 when Direct3D cannot go
// on, the presenter then is stopped.
int D3d11PresenterDraw(int newFrame);
// Releases everything; the window can be drawn by GDI again.
void D3d11PresenterStop();
// What draws the picture, for the About box: "Direct3D 11 (flip model, 60 Hz, fixed)" or so.
void D3d11PresenterDescribe(wchar_t* text, int chars);
