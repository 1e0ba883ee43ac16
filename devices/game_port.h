// The game port at 201h, with no joystick attached.
//
//   port  IN                                   OUT
//   201h  F0h: axes timed out, buttons up      ignored (would start the axis timers)
#pragma once

#include <cstdint>

// Port 201h.
uint8_t GamePortRead();
