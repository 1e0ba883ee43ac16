/*
 * Follows key events from KeyRingPush through the ring in Keys to the one-byte latch behind the
 * data port. DeliverKeyboardEvent moves a byte into the latch and raises IRQ 1, and the end of
 * interrupt frees the latch and sets the time of the next delivery. Seams records the raised
 * interrupts and scheduled times, so the tests play both the clock and the interrupt handler.
 */
#include <gtest/gtest.h>

#include <vector>

#include "cpu/cpu.h"
#include "devices/keyboard.h"
#include "devices/machine_calls.h"
#include "tests/support/device_seams.h"

namespace {

class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        SeamsReset();
        KeyboardPowerOn();
    }

    // What the game's handler does: take the interrupt (IRQ 1, raised once for this byte),
    // read port 60h, acknowledge (the interrupt controller passes the end of level 1 on).
    uint8_t ServeKeyboardInterrupt() {
        // Comparing the whole list and then emptying it makes a missing or a second IRQ 1 for a
        // byte fail here.
        EXPECT_EQ(Seams.raised, (std::vector<int>{1}));
        Seams.raised.clear();
        uint8_t byte = KeyboardDataRead();
        KeyboardEndOfInterrupt();
        return byte;
    }

    void AtPit(uint64_t t) { Cpu.cycles = CyclesAt(t); }
};

TEST_F(KeyboardTest, PressInIdleMachineIsDeliveredAtTheNextCheck) {
    AtPit(777);
    KeyRingPush(0x1E, 1, 0);
    EXPECT_EQ(Keyboard.nextKeyEvent, 777u);
    EXPECT_EQ(Seams.scheduled, (std::vector<uint64_t>{777}));
    EXPECT_EQ(KeyboardStatusRead(), 0x14);
    DeliverKeyboardEvent();
    EXPECT_EQ(KeyboardDataRead(), 0x1E);
    EXPECT_EQ(KeyboardDataRead(), 0x1E) << "reading does not consume";
    EXPECT_EQ(Seams.raised, (std::vector<int>{1}));
    EXPECT_EQ(KeyboardStatusRead(), 0x15);
    EXPECT_EQ(Keyboard.nextKeyEvent, TIME_NONE);
    EXPECT_EQ(ServeKeyboardInterrupt(), 0x1E);
    EXPECT_EQ(KeyboardStatusRead(), 0x14);
    EXPECT_EQ(Keyboard.nextKeyEvent, TIME_NONE) << "nothing more to deliver";
}

TEST_F(KeyboardTest, BytesFollowEachAcknowledgementBy600Ticks) {
    AtPit(1000);
    KeyRingPush(0x48, 1, 1);
    KeyRingPush(0x48, 0, 1);
    std::vector<uint8_t> seen;
    DeliverKeyboardEvent();
    while (Keyboard.outputFull) {
        // The acknowledgement comes 37 ticks after the delivery, so a delay counted from the
        // delivery would miss the expected time. The release is the scan code with bit 7 set: 48h
        // becomes C8h.
        uint64_t ackAt = PitNow() + 37;
        AtPit(ackAt);
        seen.push_back(ServeKeyboardInterrupt());
        if (Keyboard.nextKeyEvent == TIME_NONE) {
            break;
        }
        EXPECT_EQ(Keyboard.nextKeyEvent, ackAt + 600);
        EXPECT_EQ(Seams.scheduled.back(), ackAt + 600);
        AtPit(Keyboard.nextKeyEvent);
        DeliverKeyboardEvent();
    }
    EXPECT_EQ(seen, (std::vector<uint8_t>{0xE0, 0x48, 0xE0, 0xC8}));
}

TEST_F(KeyboardTest, UnacknowledgedByteHoldsBackTheRest) {
    KeyRingPush(0x10, 1, 0);
    DeliverKeyboardEvent();
    KeyRingPush(0x11, 1, 0);
    EXPECT_EQ(Keyboard.nextKeyEvent, TIME_NONE) << "the acknowledgement schedules it";
    // Makes a delivery look due although the latch is still full; the call must leave both the
    // latch and the ring alone.
    Keyboard.nextKeyEvent = 0;
    DeliverKeyboardEvent();
    EXPECT_EQ(KeyboardDataRead(), 0x10);
    EXPECT_EQ(Keys.head - Keys.tail, 1u);
}

TEST_F(KeyboardTest, FullRingDropsWholeEvents) {
    Keyboard.outputFull = 1; // nothing is delivered while the ring fills
    for (int i = 0; i < 62; i++) {
        KeyRingPush(0x20, 1, 0);
    }
    // 62 of the 63 usable slots are taken. Storing E0h without its scan code would turn the next
    // key into an extended one.
    KeyRingPush(0x4B, 1, 1);
    EXPECT_EQ(Keys.head, 62u) << "an extended key needs two free slots";
    KeyRingPush(0x21, 1, 0);
    EXPECT_EQ(Keys.head, 63u);
    EXPECT_EQ(Keys.bytes[62], 0x21);
    KeyRingPush(0x22, 1, 0);
    EXPECT_EQ(Keys.head, 63u) << "63 bytes is full";
}

TEST_F(KeyboardTest, RingWrapsAround) {
    // The indices run from 0 to 63, so the two bytes land in slots 63 and 0.
    Keys.head = Keys.tail = 63;
    KeyRingPush(0x1C, 1, 1);
    EXPECT_EQ(Keys.head, 1u);
    EXPECT_EQ(Keys.bytes[63], 0xE0);
    EXPECT_EQ(Keys.bytes[0], 0x1C);
    DeliverKeyboardEvent();
    EXPECT_EQ(Keyboard.dataLatch, 0xE0);
    EXPECT_EQ(Keys.tail, 0u);
}

} // namespace
