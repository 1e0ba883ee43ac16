/*
 * Raises BIOS interrupts with chosen registers and flags, then checks the returned registers, the
 * flags in the interrupt frame and the BIOS data area at segment 0040h. Most keyboard tests feed
 * scan codes straight to the interrupt handler and read back the key buffer it fills; one goes the
 * longer way through the host key ring, the controller latch and the PIC. The machine state is
 * global, so the log switch and the game-ended flags are put back by the tests that set them.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "dos/dos_common.h"
#include "machine/debug_switches.h"
#include "machine/frame_step.h"
#include "tests/dos/dos_fixture.h"

namespace {

class BiosTest : public GuestCallTest {
protected:
    // Head and tail are byte offsets within segment 0040h, not indices; equal values mean an empty
    // buffer.
    uint16_t Head() const { return MemRead16(0x0040, 0x1A); }
    uint16_t Tail() const { return MemRead16(0x0040, 0x1C); }
    uint8_t Shift() const { return MemRead8(0x0040, 0x17); }
    std::vector<uint16_t> BufferedKeys() const {
        std::vector<uint16_t> keys;
        // Each key takes two bytes in the ring from 1Eh up to 3Eh, so the step after 3Ch goes back
        // to 1Eh.
        for (uint16_t at = Head(); at != Tail(); at = at + 2 >= 0x3E ? 0x1E : at + 2) {
            keys.push_back(MemRead16(0x0040, at));
        }
        return keys;
    }
};

TEST_F(BiosTest, ScanCodesBecomeKeysWithShiftAndCtrl) {
    struct Case {
        std::vector<uint8_t> scans;
        std::vector<uint16_t> keys;
    };
    // A key word is the scan code in the high byte and the character in the low one. Bit 7 of a
    // scan marks a release, so 2A 1E AA 1E gives 'A' with shift down, then 'a'. Ctrl wins over
    // shift, and the E0h prefix adds no key of its own.
    const Case cases[] = {
        {{0x1E, 0x9E}, {0x1E61}},
        {{0x2A, 0x1E, 0xAA, 0x1E}, {0x1E41, 0x1E61}},
        {{0x36, 0x02, 0xB6}, {0x0221}},
        {{0x1D, 0x1E, 0x9D}, {0x1E01}},
        {{0x1D, 0x2A, 0x1E}, {0x1E01}},
        {{0x1D, 0x02}, {0x0231}},
        {{0x48}, {0x4800}},
        {{0xE0, 0x48, 0xE0, 0xC8}, {0x4800}},
        {{0x38, 0x1F}, {0x1F73}}, // Alt changes nothing
        {{0x39, 0x1C, 0x01, 0x0E, 0x37, 0x3B}, {0x3920, 0x1C0D, 0x011B, 0x0E08, 0x372A, 0x3B00}},
        {{0x00, 0x80}, {}},
    };
    for (const Case& c : cases) {
        // Some cases leave shift, Ctrl or Alt held, so each needs a fresh fixture.
        SetUp();
        for (uint8_t scan : c.scans) {
            BiosKeyboardInterrupt(scan);
        }
        EXPECT_EQ(BufferedKeys(), c.keys) << std::hex << int(c.scans[0]);
    }
    SetUp();
    BiosKeyboardInterrupt(0x1D);
    BiosKeyboardInterrupt(0x2A);
    BiosKeyboardInterrupt(0x36);
    BiosKeyboardInterrupt(0x38);
    // Right shift is bit 0, left shift bit 1, Ctrl bit 2 and Alt bit 3. Releasing left shift and
    // Ctrl leaves 0Fh - 02h - 04h = 09h.
    EXPECT_EQ(Shift(), 0x0F);
    BiosKeyboardInterrupt(0xAA);
    BiosKeyboardInterrupt(0x9D);
    EXPECT_EQ(Shift(), 0x09);
}

TEST_F(BiosTest, KeyBufferHoldsFifteenAndWraps) {
    // One of the sixteen slots stays free to tell full from empty, so the sixteenth key is dropped
    // and the tail stops at 1Eh + 15 * 2 = 3Ch.
    for (int i = 0; i < 16; i++) {
        BiosKeyboardInterrupt(0x10);
    }
    EXPECT_EQ(BufferedKeys().size(), 15u);
    EXPECT_EQ(Tail(), 0x3C);

    // With the head at 20h the slot at 1Eh is free, so a key stored at 3Ch can move the tail round
    // to it.
    MemWrite16(0x0040, 0x1A, 0x20);
    MemWrite16(0x0040, 0x1C, 0x3C);
    BiosKeyboardInterrupt(0x11);
    EXPECT_EQ(GuestMemory[0x43C], 'w');
    EXPECT_EQ(GuestMemory[0x43D], 0x11);
    EXPECT_EQ(Tail(), 0x1E);
}

TEST_F(BiosTest, KeyboardServicesNeverWait) {
    Trap(0x16, 0x0000);
    EXPECT_EQ(Cpu.AX, 0);
    // The flags go in with ZF clear here and set in the later peek, so both results must come from
    // the handler.
    Trap(0x16, 0x0100, 0, 0, 0, 0x0202);
    EXPECT_TRUE(FrameFlags() & FLAG_ZF);

    BiosKeyboardInterrupt(0x2A);
    BiosKeyboardInterrupt(0x10);
    BiosKeyboardInterrupt(0x11);
    Trap(0x16, 0x1100, 0, 0, 0, 0x0242);
    EXPECT_FALSE(FrameFlags() & FLAG_ZF);
    EXPECT_EQ(Cpu.AX, 0x1051);
    EXPECT_EQ(BufferedKeys().size(), 2u) << "a peek leaves the key";
    Trap(0x16, 0x12FF);
    EXPECT_EQ(Cpu.AX, 0x1202);

    Switches.dosLog = 1;
    testing::internal::CaptureStderr();
    Trap(0x16, 0x1000);
    Trap(0x16, 0x0000);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "int16: key 1051\nint16: key 1157\n");
    Switches.dosLog = 0;
    EXPECT_EQ(Head(), Tail());
}

TEST_F(BiosTest, TimerTrapCountsTicksAndEndsTheInterrupt) {
    // The count is 32 bits, low word first: 0001FFFFh + 1 must carry into the high word.
    MemWrite16(0x0040, 0x6C, 0xFFFF);
    MemWrite16(0x0040, 0x6E, 0x0001);
    Pic.isr = 0x01;
    Trap(0x08, 0);
    EXPECT_EQ(MemRead16(0x0040, 0x6C), 0x0000);
    EXPECT_EQ(MemRead16(0x0040, 0x6E), 0x0002);
    EXPECT_EQ(Pic.isr, 0);
    MemWrite16(0x0040, 0x6C, 0xFFFF);
    MemWrite16(0x0040, 0x6E, 0xFFFF);
    Trap(0x08, 0);
    EXPECT_EQ(MemRead16(0x0040, 0x6E), 0x0000) << "no midnight roll-over, just a wrap";
    Trap(0x1A, 0x0000);
    EXPECT_EQ(Cpu.CX, 0);
    EXPECT_EQ(Cpu.DX, 0);
    EXPECT_EQ(Cpu.AX, 0);
}

TEST_F(BiosTest, KeyboardTrapTakesTheLatchAndFreesTheController) {
    KeyRingPush(0x1E, 1, 0);
    KeyRingPush(0x1E, 0, 0);
    DeliverKeyboardEvent();
    Pic.imr = 0;
    ASSERT_EQ(PicPendingVector(), 0x09);
    // The read time sets the next key event: 24,000 cycles are PIT tick 1193, and 600 ticks later
    // is 1793. The release is still queued, so just the press reaches the buffer.
    Cpu.cycles = 24000; // PIT 1193
    Trap(0x09, 0);
    EXPECT_EQ(BufferedKeys(), (std::vector<uint16_t>{0x1E61}));
    EXPECT_EQ(Keyboard.outputFull, 0);
    EXPECT_EQ(Pic.isr, 0);
    EXPECT_EQ(Keyboard.nextKeyEvent, 1193u + 600);
}

TEST_F(BiosTest, OtherHardwareVectorsOnlyEndTheInterrupt) {
    for (uint8_t n = 0x0A; n <= 0x0F; n++) {
        // Vector n belongs to in-service bit n - 8, for example 0Ah to 04h.
        Pic.isr = static_cast<uint8_t>(1u << (n - 8));
        Trap(n, 0x1234);
        EXPECT_EQ(Pic.isr, 0);
        EXPECT_EQ(Cpu.AX, 0x1234);
    }
}

TEST_F(BiosTest, SmallServices) {
    struct Case {
        uint8_t n;
        uint16_t ax, bx;
        uint16_t ax2, bx2, cx2;
        int carry;
    };
    const Case cases[] = {
        {0x11, 0x0000, 0x0000, 0x0026, 0x0000, 0x5555, 0},
        {0x12, 0x0000, 0x0000, 0x0280, 0x0000, 0x5555, 0},
        {0x15, 0xC000, 0x0000, 0x8600, 0x0000, 0x5555, 1},
        {0x15, 0x8701, 0x0000, 0x8601, 0x0000, 0x5555, 1},
        {0x2F, 0x4300, 0x0000, 0x4300, 0x0000, 0x5555, 0},
        {0x33, 0x0000, 0x0000, 0x0000, 0x0000, 0x5555, 0},
        {0x67, 0x4000, 0x0000, 0x8000, 0x0000, 0x5555, 0},
        {0x10, 0x0F00, 0x7700, 0x5003, 0x0000, 0x5555, 0},
        {0x10, 0x0800, 0x0000, 0x0720, 0x0000, 0x5555, 0},
        {0x10, 0x0300, 0x0000, 0x0300, 0x0000, 0x0000, 0},
        {0x10, 0x1200, 0x0010, 0x1200, 0x0003, 0x0009, 0},
        {0x10, 0x1200, 0x0020, 0x1200, 0x0020, 0x5555, 0},
        {0x10, 0x1A00, 0x0000, 0x001A, 0x0008, 0x5555, 0},
        {0x10, 0x1A01, 0x0000, 0x1A01, 0x0000, 0x5555, 0},
        {0x03, 0x1234, 0x0000, 0x1234, 0x0000, 0x5555, 0},
        {0x1C, 0x1234, 0x0000, 0x1234, 0x0000, 0x5555, 0},
    };
    for (const Case& c : cases) {
        // CX starts as 5555h to show which services leave it alone, and carry starts clear so that
        // a set carry comes from the service.
        Trap(c.n, c.ax, c.bx, 0x5555, 0);
        EXPECT_EQ(Cpu.AX, c.ax2) << std::hex << int(c.n) << " " << c.ax;
        EXPECT_EQ(Cpu.BX, c.bx2) << std::hex << int(c.n) << " " << c.ax;
        EXPECT_EQ(Cpu.CX, c.cx2) << std::hex << int(c.n) << " " << c.ax;
        EXPECT_EQ(!!Carry(), !!c.carry) << std::hex << int(c.n) << " " << c.ax;
    }
}

TEST_F(BiosTest, ModeSetRecordsTheModeWithoutBit7) {
    Trap(0x10, 0x0093);
    EXPECT_EQ(GuestMemory[0x449], 0x13);
    Trap(0x10, 0x0F00);
    EXPECT_EQ(Cpu.AX, 0x5013);
}

TEST_F(BiosTest, DateAndTimeAreTheHostsInBcd) {
    std::time_t before = std::time(nullptr);
    // Carry goes in set, so reading it as 0 shows that the service cleared it.
    Trap(0x1A, 0x0400, 0, 0, 0, 0x0203);
    std::tm local = *std::localtime(&before);
    // One decimal digit per nibble: 47 becomes 47h.
    auto bcd = [](int v) { return ((v / 10) % 10) << 4 | (v % 10); };
    int year = local.tm_year + 1900;
    EXPECT_EQ(Cpu.CX, bcd(year / 100) << 8 | bcd(year % 100));
    EXPECT_EQ(Cpu.DX, bcd(local.tm_mon + 1) << 8 | bcd(local.tm_mday));
    EXPECT_EQ(Carry(), 0);
    Trap(0x1A, 0x0200, 0, 0, 0, 0x0203);
    EXPECT_EQ(Cpu.CX >> 8, bcd(local.tm_hour));
    EXPECT_EQ(Cpu.DX & 0xFF, 0);
    EXPECT_EQ(Carry(), 0);
    // Minutes and seconds may have moved on since the host time was taken, so they are only
    // checked for range.
    EXPECT_LT(Cpu.CX & 0xFF, 0x60);
    EXPECT_LT(Cpu.DX >> 8, 0x60);
}

TEST_F(BiosTest, UnhandledInterruptIsReportedAndChangesNothing) {
    testing::internal::CaptureStderr();
    Trap(0x70, 0xABCD, 0x1111, 0x2222, 0x3333, 0x0203);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "int 70h ax=abcd not handled\n");
    EXPECT_EQ(Cpu.AX, 0xABCD);
    EXPECT_EQ(Cpu.BX, 0x1111);
    EXPECT_EQ(FrameFlags(), 0x0203);
}

TEST_F(BiosTest, TerminateEndsTheGame) {
    MachineClock.gameEnded = 0;
    DosCommon.programEnded = 0;
    Trap(0x20, 0);
    EXPECT_EQ(GameEnded(), 1);
    EXPECT_EQ(Cpu.stopRequested, 1);
    MachineClock.gameEnded = 0;
    DosCommon.programEnded = 0;
}

using BiosDeathTest = BiosTest;

TEST_F(BiosDeathTest, ProcessorFaultsAreInternalErrors) {
    // The threadsafe style runs the test again in a new process, so the exit does not end the test
    // run itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(Trap(0x00, 0), testing::ExitedWithCode(3), "Divide error at 1234:0056");
    EXPECT_EXIT(Trap(0x06, 0), testing::ExitedWithCode(3), "Invalid opcode at 1234:0056");
}

} // namespace
