// Device events fire at their own machine time, even when they become due while a slice that
// was cut for a later event is running; and a restart of the machine starts clean, whatever
// moment of the old run it comes at.
#include <gtest/gtest.h>

#include <string>

#include "cpu/cpu.h"
#include "devices/keyboard.h"
#include "devices/pic.h"
#include "dos/game_pack.h"
#include "machine/frame_step.h"
#include "machine/machine_start.h"
#include "tests/support/game_folders.h"
#include "tests/support/test_host.h"

namespace {

// Linear address of offset n in a guest's only segment (loaded at 0110h).
constexpr uint32_t GUEST_BASE = 0x1100;
constexpr uint8_t SCAN_A = 0x1E;
constexpr uint8_t SCAN_B = 0x30;

uint16_t GuestWord(uint32_t offset) {
    return static_cast<uint16_t>(GuestMemory[GUEST_BASE + offset] |
                                 GuestMemory[GUEST_BASE + offset + 1] << 8);
}

// Stopwatch ticks from count `from` to count `to` of a channel counting down from 65,536.
uint16_t Between(uint16_t from, uint16_t to) {
    return static_cast<uint16_t>(from - to);
}

class EventTimingTest : public GameFoldersTest {
protected:
    void SetUp() override {
        GameFoldersTest::SetUp();
        MachinePowerOn();
    }
};

TEST_F(EventTimingTest, OneShotLoadedBetweenTicksFiresOnceAtItsOwnTime) {
    Start("TIMER0.EXE");
    // The 100 Hz timer's next tick is about 11,900 ticks away when the one-shot is loaded.
    TestRunFrames(20);
    EXPECT_EQ(GuestWord(2), 1) << "mode 0 raises IRQ 0 once";
    EXPECT_GE(GuestWord(4), 1000);
    EXPECT_LE(GuestWord(4), 1010) << "the interrupt came at the slice's end, not at the count's";
}

TEST_F(EventTimingTest, SecondQueuedKeyByteFollowsTheEndOfInterruptBy600Ticks) {
    Start("KEYTIME.EXE");
    TestRunFrames(2);
    KeyRingPush(SCAN_A, 1, 0);
    KeyRingPush(SCAN_B, 1, 0);
    TestRunFrames(3);
    ASSERT_EQ(GuestWord(2), 2) << "the game's own handler saw both bytes";
    uint16_t entry1 = GuestWord(4), afterEoi1 = GuestWord(6), entry2 = GuestWord(8);
    EXPECT_LT(Between(entry1, afterEoi1), 40) << "the handler itself is short";
    EXPECT_GE(Between(afterEoi1, entry2), 600 - 40);
    EXPECT_LE(Between(afterEoi1, entry2), 600 + 40) << "own handler";

    // The BIOS handler takes over; two more keys at once.
    KeyRingPush(SCAN_A, 0, 0);
    KeyRingPush(SCAN_B, 0, 0);
    TestRunFrames(2);
    KeyRingPush(SCAN_A, 1, 0);
    KeyRingPush(SCAN_B, 1, 0);
    TestRunFrames(3);
    uint16_t first = GuestWord(10), second = GuestWord(12);
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    EXPECT_GE(Between(first, second), 600 - 40);
    EXPECT_LE(Between(first, second), 600 + 40) << "BIOS handler";
}

TEST_F(EventTimingTest, RestartInsideTheTimerHandlerWithAKeyWaitingStartsClean) {
    Start("RESTART.EXE");
    TestRunFrames(2990);
    ASSERT_EQ(GuestWord(2), 2000) << "the guest stopped inside its timer handler";
    // A key byte reaches the controller but can never be acknowledged in this run.
    KeyRingPush(SCAN_A, 1, 0);
    TestRunFrames(10);
    ASSERT_EQ(Keyboard.outputFull, 1);
    ASSERT_NE(Pic.isr, 0);

    // What the Windows program's Restart does: held keys released, the machine started again.
    KeyRingPush(SCAN_A, 0, 0);
    ASSERT_EQ(StartMachine(nullptr, 0), 1);
    TestRunFrames(10);
    EXPECT_GT(GuestWord(2), 0) << "the new run gets timer interrupts";
    uint16_t keysBefore = GuestWord(4);
    KeyRingPush(SCAN_B, 1, 0);
    TestRunFrames(2);
    EXPECT_EQ(GuestWord(4), keysBefore + 1) << "a key pressed after the restart arrives";
    EXPECT_EQ(GuestWord(6), SCAN_B);
}

} // namespace
