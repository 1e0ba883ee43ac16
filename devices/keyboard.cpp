/*
 * Moves scan codes from a ring into a one-byte latch and raises IRQ 1 for each. KeyRingPush
 * schedules a delivery when the controller is idle, DeliverKeyboardEvent fills the latch, and
 * KeyboardEndOfInterrupt frees it and schedules the next byte. Reading the data port does not free
 * the latch, so the ring waits for the end of interrupt.
 */
#include "devices/keyboard.h"
#include "state/state_fields.h"

KeyRing Keys;
KeyboardController Keyboard;

namespace {

constexpr uint8_t STATUS_SYSTEM_FLAG = 0x04;
constexpr uint8_t STATUS_NOT_INHIBITED = 0x10;
constexpr uint8_t STATUS_OUTPUT_FULL = 0x01;

// Equal indices mean empty, so one slot stays unused and the ring holds at most 63 bytes.
int KeyRingEmpty() {
    return Keys.head == Keys.tail;
}

} // namespace

void KeyboardPowerOn() {
    Keys = KeyRing{};
    Keyboard = KeyboardController{};
}

void KeyRingPush(uint8_t scanCode, int pressed, int extended) {
    uint32_t next = (Keys.head + 1) % KEY_RING_BYTES;
    if (next == Keys.tail) {
        return;
    }
    // An event goes in whole or not at all, so a prefix never arrives without its key.
    uint32_t end = (Keys.head + 1 + (extended ? 1 : 0)) % KEY_RING_BYTES;
    // An extended key needs two free slots: with head 10 and tail 12, slot 11 is free but the
    // event is dropped.
    if (end == Keys.tail) {
        return;
    }
    if (extended) {
        Keys.bytes[Keys.head] = 0xE0;
        Keys.head = next;
    }
    Keys.bytes[Keys.head] = pressed ? scanCode : static_cast<uint8_t>(scanCode | 0x80);
    Keys.head = (Keys.head + 1) % KEY_RING_BYTES;
    // Extended 0x48 is key 200: byte 25, bit 0. A dropped event returns before this, so the map
    // follows only what was queued.
    uint32_t key = (extended ? 128u : 0u) + (scanCode & 0x7Fu);
    uint8_t bit = static_cast<uint8_t>(1u << (key & 7));
    Keys.down[key >> 3] = pressed ? static_cast<uint8_t>(Keys.down[key >> 3] | bit)
                                  : static_cast<uint8_t>(Keys.down[key >> 3] & ~bit);
    // A delivery already scheduled, or a full latch, leads to this byte later; rescheduling here
    // would cut the gap between bytes short.
    if (Keyboard.nextKeyEvent == TIME_NONE && !Keyboard.outputFull) {
        Keyboard.nextKeyEvent = PitNow();
        ClockEventScheduled(Keyboard.nextKeyEvent);
    }
}

void KeyRingReleaseDown() {
    for (uint32_t key = 0; key < KEY_DOWN_MAP_BYTES * 8; key++) {
        if ((Keys.down[key >> 3] >> (key & 7)) & 1) {
            // The push clears the key's bit itself; if the ring is full the bit stays set.
            KeyRingPush(static_cast<uint8_t>(key & 0x7F), 0, key >= 128);
        }
    }
}

void DeliverKeyboardEvent() {
    Keyboard.nextKeyEvent = TIME_NONE;
    if (Keyboard.outputFull || KeyRingEmpty()) {
        return;
    }
    Keyboard.dataLatch = Keys.bytes[Keys.tail];
    Keys.tail = (Keys.tail + 1) % KEY_RING_BYTES;
    Keyboard.outputFull = 1;
    PicRaise(1);
}

uint8_t KeyboardDataRead() {
    return Keyboard.dataLatch;
}

uint8_t KeyboardStatusRead() {
    uint8_t status = STATUS_SYSTEM_FLAG | STATUS_NOT_INHIBITED;
    if (Keyboard.outputFull) {
        status |= STATUS_OUTPUT_FULL;
    }
    return status;
}

void KeyboardEndOfInterrupt() {
    Keyboard.outputFull = 0;
    if (!KeyRingEmpty()) {
        Keyboard.nextKeyEvent = PitNow() + KEY_NEXT_BYTE_PIT_TICKS;
        ClockEventScheduled(Keyboard.nextKeyEvent);
    }
}

void KeyboardRestart() {
    Keyboard.outputFull = 0;
    // Overwrites any earlier time, which was counted on the previous run's clock.
    Keyboard.nextKeyEvent = KeyRingEmpty() ? TIME_NONE : PitNow();
}

// Both indices are used on the array before any modulo, so a larger value would reach outside it.
bool KeyRingStateValid(const KeyRing& keys) {
    return keys.head < KEY_RING_BYTES && keys.tail < KEY_RING_BYTES;
}

// Field numbers are never used again for another field (state_fields.h).
void KeyRingStateFields(StateFields& fields, KeyRing& keys) {
    fields.Field(1, keys.bytes);
    fields.Field(2, keys.head);
    fields.Field(3, keys.tail);
    fields.Field(4, keys.down);
}

void KeyboardStateFields(StateFields& fields, KeyboardController& keyboard) {
    fields.Field(1, keyboard.dataLatch);
    fields.Field(2, keyboard.outputFull);
    fields.Field(3, keyboard.nextKeyEvent, TIME_NONE);
}
