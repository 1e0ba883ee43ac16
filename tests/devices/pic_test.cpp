// The interrupt controller through ports 20h and 21h: priorities, masks, initialisation and
// end of interrupt.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cpu/cpu.h"
#include "devices/keyboard.h"
#include "devices/machine_calls.h"
#include "devices/pic.h"
#include "devices/pit.h"
#include "machine/debug_switches.h"
#include "machine/machine_start.h"
#include "machine/ports.h"

namespace {

void SetPitTime(uint64_t pitTime) {
    Cpu.cycles = CyclesAt(pitTime);
}

class PicTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetCpu(Cpu);
        MachinePowerOn();
    }
};

TEST_F(PicTest, InServiceLevelBlocksLowerPriorities) {
    Pic.imr = 0;
    PicRaise(0);
    EXPECT_EQ(Cpu.irqCheck, 1);
    EXPECT_EQ(PicPendingVector(), 0x08);
    PicRaise(1);
    EXPECT_EQ(PicPendingVector(), -1) << "the timer is being served";
    PortOut(0x20, 0x20);
    EXPECT_EQ(Pic.isr, 0);
    EXPECT_EQ(PicPendingVector(), 0x09);
    EXPECT_EQ(PicPendingVector(), -1);
}

TEST_F(PicTest, MaskedLevelsWaitAndPriorityIsFixed) {
    EXPECT_EQ(PortIn(0x21), 0xB8);
    PicRaise(7);
    PicRaise(4);
    EXPECT_EQ(PicPendingVector(), -1);
    Cpu.irqCheck = 0;
    PortOut(0x21, 0x00);
    EXPECT_EQ(Cpu.irqCheck, 1);
    PicRaise(6);
    EXPECT_EQ(PicPendingVector(), 0x0C);
    PicClear(6);
    EXPECT_EQ(Pic.irr, 0x80);
}

TEST_F(PicTest, InitialisationSwallowsThreeBytes) {
    Pic.isr = 0x03;
    Pic.irr = 0x04;
    PortOut(0x20, 0x11);
    EXPECT_EQ(Pic.imr, 0);
    EXPECT_EQ(Pic.isr, 0);
    EXPECT_EQ(Pic.irr, 0x04);
    PortOut(0x21, 0x08);
    PortOut(0x21, 0x04);
    PortOut(0x21, 0x01);
    EXPECT_EQ(Pic.imr, 0);
    EXPECT_EQ(Pic.initStep, 0);
    PortOut(0x21, 0xFE);
    EXPECT_EQ(Pic.imr, 0xFE);
    EXPECT_EQ(PicPendingVector(), -1);
    PortOut(0x21, 0x00);
    EXPECT_EQ(PicPendingVector(), 0x0A) << "the vector base stays 08h";
}

TEST_F(PicTest, CommandPortSelectsIsrOrIrr) {
    Pic.irr = 0x12;
    Pic.isr = 0x01;
    EXPECT_EQ(PortIn(0x20), 0x12);
    PortOut(0x20, 0x0B);
    EXPECT_EQ(PortIn(0x20), 0x01);
    PortOut(0x20, 0x0A);
    EXPECT_EQ(PortIn(0x20), 0x12);
}

TEST_F(PicTest, SpecificEndOfInterruptClearsItsLevelAndFreesTheKeyboard) {
    Pic.isr = 0x03;
    Keyboard.outputFull = 1;
    Keys.bytes[0] = 0x1E;
    Keys.head = 1;
    SetPitTime(4000);
    PortOut(0x20, 0x61);
    EXPECT_EQ(Pic.isr, 0x01);
    EXPECT_EQ(Keyboard.outputFull, 0);
    EXPECT_EQ(Keyboard.nextKeyEvent, 4600u);
    PortOut(0x20, 0xC0); // priority rotation: ignored
    EXPECT_EQ(Pic.isr, 0x01);
}

} // namespace
