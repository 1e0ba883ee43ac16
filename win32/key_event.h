// A key event for the game, as the keyboard routing and the controls both hand them on.
#pragma once

#include <cstdint>

constexpr int HELD_KEY_COUNT = 512; // index = extended x 256 + scan code

// One key event for the game: a KeyRingPush.
struct KeyEvent {
    uint8_t scanCode = 0;
    int pressed = 0;
    int extended = 0;
};
