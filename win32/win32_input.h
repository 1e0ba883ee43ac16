// Keyboard and controller input for the machine.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// Handles a keyboard message; true with *result when it is done, false to pass it to Windows.
bool HandleKeyMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
// Hands a key going down (pressed) or up to the machine.
void ForwardKeyMessage(UINT virtualKey, LPARAM lParam, bool pressed);
// Lets go of every key and button the machine holds.
void ReleaseAllKeys();
// Reads the controller and hands its changes to the machine.
void PollGamepad();
