// Keyboard and controller input for the machine.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>

#include "win32/controls.h"

// Handles a keyboard message; true with *result when it is done, false to pass it to Windows.
bool HandleKeyMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
// Hands a key going down (pressed) or up to the machine.
void ForwardKeyMessage(UINT virtualKey, LPARAM lParam, bool pressed);
// Lets go of every key and button the machine holds.
void ReleaseAllKeys();
// Reads the controller and hands its changes to the machine.
void PollGamepad();
// Puts a table of controls in force, letting go of every key and button first.
void UseControls(const ControlsTable& table);
// The controller's inputs now (bits by ControlPadInput, the stick counted beyond deadZone);
// false when no controller is connected.
bool ReadPadInputs(uint32_t* inputs, int deadZone);
