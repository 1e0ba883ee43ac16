// The keyboard controller (an 8042 seen from the game's side) and the ring of scan codes the
// host fills.
//
//   port  IN                                           OUT
//   60h   the data latch (the last delivered byte)     ignored
//   64h   14h, plus bit 0 while a byte waits for EOI   ignored (no controller commands)
//
// Bytes are set 1 scan codes: the make code, with bit 7 for a release, after an E0h prefix for
// an extended key. One byte is in the latch at a time; the next is offered 600 PIT ticks after
// the game acknowledges IRQ 1, so keys arrive at emulated times, whatever the host's speed.
// A machine start keeps the queued bytes and delivers them in the new run's time; a byte that
// waited for an end of interrupt is given up, since that acknowledgement can no longer come.
#pragma once

#include <cstdint>

#include "devices/machine_calls.h"

class StateFields;

constexpr uint32_t KEY_RING_BYTES = 64;
constexpr uint64_t KEY_NEXT_BYTE_PIT_TICKS = 600;

constexpr uint32_t KEY_DOWN_MAP_BYTES = 32; // a bit per scan code, plain and extended

struct KeyRing {
    uint8_t bytes[KEY_RING_BYTES] = {};
    uint32_t head = 0; // where the next byte is pushed
    uint32_t tail = 0; // the next byte to deliver; empty when head == tail
    // Bit (extended x 128 + scan code): the key's last event that went in was a press.
    uint8_t down[KEY_DOWN_MAP_BYTES] = {};
};

struct KeyboardController {
    uint8_t dataLatch = 0;
    int outputFull = 0;                // delivered and not yet acknowledged
    uint64_t nextKeyEvent = TIME_NONE; // PIT time of the next delivery, or none
};

extern KeyRing Keys;
extern KeyboardController Keyboard;

// Whether a saved ring is one the controller can run on: both indices inside the ring.
bool KeyRingStateValid(const KeyRing& keys);
// The records' fields in a save state (state_fields.h).
void KeyRingStateFields(StateFields& fields, KeyRing& keys);
void KeyboardStateFields(StateFields& fields, KeyboardController& keyboard);

// Queues one key event (two bytes for an extended key); a full ring drops the whole event.
void KeyRingPush(uint8_t scanCode, int pressed, int extended);
// Queues a release for every key whose last event was a press: a machine whose keys were
// pressed in another run lets go of them.
void KeyRingReleaseDown();
// Frame step, at nextKeyEvent: the next byte into the latch and IRQ 1, if the latch is free.
void DeliverKeyboardEvent();
// Port 60h.
uint8_t KeyboardDataRead();
// Port 64h.
uint8_t KeyboardStatusRead();
// An end of interrupt cleared in-service level 1: free the latch, schedule the next byte.
void KeyboardEndOfInterrupt();
// Back to the power-on state: empty ring, empty latch, nothing scheduled.
void KeyboardPowerOn();
// A machine start, whose clock begins again at 0: the latch is free, and queued bytes are
// offered from the start of the new run.
void KeyboardRestart();
