/*
 * Checks how 16-bit guest accesses split into two bytes, each routed by its own address to RAM,
 * ROM or the VGA fakes, and what ResetCpu leaves behind.
 */
#include <gtest/gtest.h>

#include "cpu/cpu.h"
#include "tests/support/cpu_fakes.h"

namespace {

class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override { FakesReset(); }
};

TEST_F(MemoryTest, WordAtTopOfMemoryDropsHighByteIntoRom) {
    GuestMemory[0xFFFF0] = 0xAA;
    // FFFF:FFFF is linear 10FFEFh; the high byte's offset wraps to 0, landing on FFFF0h, where the
    // write is dropped.
    MemWrite16(0xFFFF, 0xFFFF, 0x1234);
    EXPECT_EQ(GuestMemory[0x10FFEF], 0x34);
    EXPECT_EQ(GuestMemory[0xFFFF0], 0xAA);
}

TEST_F(MemoryTest, WordStraddlingRamAndVgaIsSplit) {
    MemWrite16(0x9FFF, 0x000F, 0xBEEF);
    EXPECT_EQ(GuestMemory[0x9FFFF], 0xEF);
    ASSERT_EQ(Fakes.vgaWrites.size(), 1u);
    EXPECT_EQ(Fakes.vgaWrites[0].first, 0xA0000u);
    EXPECT_EQ(Fakes.vgaWrites[0].second, 0xBE);
}

TEST_F(MemoryTest, SecondByteWrapsInsideTheSegment) {
    MemWrite16(0x9000, 0xFFFF, 0x5678);
    EXPECT_EQ(GuestMemory[0x9FFFF], 0x78);
    EXPECT_EQ(GuestMemory[0x90000], 0x56);
    EXPECT_TRUE(Fakes.vgaWrites.empty());

    // The fake's index counts from A0000h: B000:FFFF is BFFFFh, so 1FFFFh, and the wrapped
    // B000:0000 is 10000h.
    Fakes.vgaMemory[0x1FFFF] = 0x11;
    Fakes.vgaMemory[0x10000] = 0x22;
    EXPECT_EQ(MemRead16(0xB000, 0xFFFF), 0x2211);
}

TEST_F(MemoryTest, LinearReadsCrossRegionsAndFoldAboveTheArray) {
    Fakes.vgaMemory[0x1FFFF] = 0x01;
    GuestMemory[0xC0000] = 0x02;
    // A linear read has no segment to wrap in, so the high byte comes from C0000h.
    EXPECT_EQ(MemReadLinear16(0xBFFFF), 0x0201);
    GuestMemory[0x10005] = 0x77;
    // 110005h less 100000h gives 10005h.
    EXPECT_EQ(MemReadLinear8(0x110005), 0x77);
}

TEST_F(MemoryTest, ResetCpuClearsEverything) {
    CpuState cpu;
    cpu.AX = 5;
    cpu.cycles = 99;
    cpu.halted = cpu.stopRequested = cpu.irqCheck = 1;
    cpu.FLAGS = 0xFFFF;
    ResetCpu(cpu);
    EXPECT_EQ(cpu.FLAGS, 0x0002);
    EXPECT_EQ(cpu.cycles, 0u);
    EXPECT_EQ(cpu.AX, 0);
    EXPECT_EQ(cpu.halted + cpu.stopRequested + cpu.irqCheck, 0);
}

} // namespace
