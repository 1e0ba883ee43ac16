// The interrupt controller through ports 20h and 21h: priorities, masks, initialisation and
// end of interrupt.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/machine_bus.h"
#include "devices/pic.h"
#include "tests/support/device_seams.h"

namespace {

class PicTest : public ::testing::Test {
protected:
    void SetUp() override {
        SeamsReset();
        PicPowerOn();
    }
};

TEST_F(PicTest, InServiceLevelBlocksLowerPriorities) {
    // Power on leaves some levels masked; clearing the mask lets priority alone decide.
    Pic.imr = 0;
    PicRaise(0);
    EXPECT_EQ(Cpu.irqCheck, 1);
    EXPECT_EQ(PicPendingVector(), 0x08);
    // Asking for the vector also accepts the interrupt: level 0 has moved from irr to isr, and
    // level 1 has to wait until the end of interrupt clears it. The last call gives -1 because
    // level 1 is then in service itself.
    PicRaise(1);
    EXPECT_EQ(PicPendingVector(), -1) << "the timer is being served";
    PicPortWrite(0x20, 0x20);
    EXPECT_EQ(Pic.isr, 0);
    EXPECT_EQ(Seams.levelsDone, (std::vector<int>{0}));
    EXPECT_EQ(PicPendingVector(), 0x09);
    EXPECT_EQ(PicPendingVector(), -1);
}

TEST_F(PicTest, MaskedLevelsWaitAndPriorityIsFixed) {
    EXPECT_EQ(PicPortRead(0x21), 0xB8);
    // B8h masks levels 3, 4, 5 and 7, so both requests stay in irr. Unmasking has to set irqCheck,
    // or the CPU would not look at them again.
    PicRaise(7);
    PicRaise(4);
    EXPECT_EQ(PicPendingVector(), -1);
    Cpu.irqCheck = 0;
    PicPortWrite(0x21, 0x00);
    EXPECT_EQ(Cpu.irqCheck, 1);
    PicRaise(6);
    // Level 4 goes before 6 and 7 and gives 08h + 4 = 0Ch. Clearing level 6 then leaves bit 7,
    // 80h.
    EXPECT_EQ(PicPendingVector(), 0x0C);
    PicClear(6);
    EXPECT_EQ(Pic.irr, 0x80);
}

TEST_F(PicTest, InitialisationSwallowsThreeBytes) {
    Pic.isr = 0x03;
    Pic.irr = 0x04;
    PicPortWrite(0x20, 0x11);
    EXPECT_EQ(Pic.imr, 0);
    EXPECT_EQ(Pic.isr, 0);
    EXPECT_EQ(Pic.irr, 0x04);
    PicPortWrite(0x21, 0x08);
    PicPortWrite(0x21, 0x04);
    PicPortWrite(0x21, 0x01);
    EXPECT_EQ(Pic.imr, 0);
    EXPECT_EQ(Pic.initStep, 0);
    // Only this fourth write to port 21h is a mask again. It opens level 0 alone, so the request
    // kept on level 2 waits for the next write.
    PicPortWrite(0x21, 0xFE);
    EXPECT_EQ(Pic.imr, 0xFE);
    EXPECT_EQ(PicPendingVector(), -1);
    PicPortWrite(0x21, 0x00);
    EXPECT_EQ(PicPendingVector(), 0x0A) << "the vector base stays 08h";
}

TEST_F(PicTest, CommandPortSelectsIsrOrIrr) {
    Pic.irr = 0x12;
    Pic.isr = 0x01;
    EXPECT_EQ(PicPortRead(0x20), 0x12);
    PicPortWrite(0x20, 0x0B);
    EXPECT_EQ(PicPortRead(0x20), 0x01);
    PicPortWrite(0x20, 0x0A);
    EXPECT_EQ(PicPortRead(0x20), 0x12);
}

TEST_F(PicTest, SpecificEndOfInterruptClearsItsLevelAndPassesItOn) {
    Pic.isr = 0x03;
    // The low three bits of 61h name level 1, so isr goes from 03h to 01h although level 0 has the
    // higher priority.
    PicPortWrite(0x20, 0x61);
    EXPECT_EQ(Pic.isr, 0x01);
    EXPECT_EQ(Seams.levelsDone, (std::vector<int>{1})) << "the keyboard's latch is freed by it";
    EXPECT_EQ(Cpu.irqCheck, 1);
    PicPortWrite(0x20, 0xC0); // priority rotation: ignored
    EXPECT_EQ(Pic.isr, 0x01);
    EXPECT_EQ(Seams.levelsDone.size(), 1u);
}

} // namespace
