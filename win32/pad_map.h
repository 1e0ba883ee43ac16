// A game controller as PC keys: its buttons and left stick become presses and releases of the
// keys the game reads. The emulated joystick port stays empty; the game only sees keys.
//
//   bit  input                                  key
//   0    D-pad up, or left stick Y > +12000     Up arrow (E0 48)
//   1    D-pad down, or left stick Y < -12000   Down arrow (E0 50)
//   2    D-pad left, or left stick X < -12000   Left arrow (E0 4B)
//   3    D-pad right, or left stick X > +12000  Right arrow (E0 4D)
//   4    Start                                  F1
//   5    Back                                   Esc
//   6    left shoulder                          F2
//   7    right shoulder                         P
//   8    A                                      Up arrow, shared with bit 0
//   9    B or X                                 Right Ctrl (E0 1D)
//   10   Y                                      Enter
//
// Triggers and the right stick are not read; pressing the right stick is the host's rewind
// button.
#pragma once

#include <cstdint>

#include "win32/key_map.h"

constexpr int PAD_MAP_ROWS = 11;
// A stick counts as pushed only beyond this, in either direction.
constexpr int PAD_STICK_THRESHOLD = 12000;

// XInput's button masks.
constexpr uint16_t PAD_XINPUT_DPAD_UP = 0x0001;
constexpr uint16_t PAD_XINPUT_DPAD_DOWN = 0x0002;
constexpr uint16_t PAD_XINPUT_DPAD_LEFT = 0x0004;
constexpr uint16_t PAD_XINPUT_DPAD_RIGHT = 0x0008;
constexpr uint16_t PAD_XINPUT_START = 0x0010;
constexpr uint16_t PAD_XINPUT_BACK = 0x0020;
constexpr uint16_t PAD_XINPUT_RIGHT_THUMB = 0x0080;
constexpr uint16_t PAD_XINPUT_LEFT_SHOULDER = 0x0100;
constexpr uint16_t PAD_XINPUT_RIGHT_SHOULDER = 0x0200;
constexpr uint16_t PAD_XINPUT_A = 0x1000;
constexpr uint16_t PAD_XINPUT_B = 0x2000;
constexpr uint16_t PAD_XINPUT_X = 0x4000;
constexpr uint16_t PAD_XINPUT_Y = 0x8000;

struct PadMapRow {
    uint32_t mask; // the bit in PadButtons
    uint8_t scanCode;
    int extended;
};

extern const PadMapRow PadMap[PAD_MAP_ROWS];

// The controller state seen by the previous poll (bits as above); 0 at start.
extern uint32_t PadButtons;

// The button bits of one controller state.
uint32_t PadButtonsOfState(uint16_t xinputButtons, int16_t leftStickX, int16_t leftStickY);
// Whether the host's rewind button is held in a controller state.
int PadRewindHeld(uint16_t xinputButtons);
// Makes buttons the current state: fills events (room for PAD_MAP_ROWS) with the key changes
// it brings and returns how many.
int PadUpdate(uint32_t buttons, KeyEvent* events);
