#include <gtest/gtest.h>

#include <cstring>

#include "cpu/cpu.h"
#include "cpu/run_loop.h"
#include "devices/keyboard.h"
#include "devices/pic.h"
#include "devices/pit.h"
#include "devices/vga.h"
#include "dos/bios.h"
#include "machine/frame_step.h"
#include "machine/machine_start.h"
#include "machine/ports.h"
#include "tests/support/test_host.h"

namespace {

class VgaTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(static_cast<void*>(&Vga), 0, sizeof Vga);
        VgaReset();
    }

    static void SetSeq(uint8_t index, uint8_t value) {
        VgaPortOut(0x3C4, index);
        VgaPortOut(0x3C5, value);
    }
    static void SetGc(uint8_t index, uint8_t value) {
        VgaPortOut(0x3CE, index);
        VgaPortOut(0x3CF, value);
    }
    // Mode 12h organisation: planar, A0000h-AFFFFh.
    static void Planar() { VgaSetMode(0x12); }
    static void LoadLatches(uint16_t offset, uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3) {
        Vga.planes[0][offset] = p0;
        Vga.planes[1][offset] = p1;
        Vga.planes[2][offset] = p2;
        Vga.planes[3][offset] = p3;
        VgaMemoryRead(0xA0000 + offset);
    }
};

TEST_F(VgaTest, ChainFourSpreadsBytesOverThePlanes) {
    VgaSetMode(0x13);
    MemWrite8(0xA000, 0x0007, 5);
    EXPECT_EQ(Vga.planes[3][4], 5);
    EXPECT_EQ(MemRead8(0xA000, 0x0007), 5);
    // No latches in chain 4.
    Vga.latches[0] = 0x77;
    MemRead8(0xA000, 0x0007);
    EXPECT_EQ(Vga.latches[0], 0x77);
    // Map mask bit 3 off: plane 3 is not written.
    SetSeq(2, 0x07);
    MemWrite8(0xA000, 0x0007, 9);
    EXPECT_EQ(Vga.planes[3][4], 5);
}

TEST_F(VgaTest, UnchainedWriteReachesEveryEnabledPlane) {
    VgaSetMode(0x13);
    SetSeq(4, 0x06);
    SetSeq(2, 0x0F);
    MemWrite8(0xA000, 0x0001, 5);
    for (int p = 0; p < 4; p++) {
        EXPECT_EQ(Vga.planes[p][1], 5) << "plane " << p;
    }
    SetSeq(2, 0x04);
    MemWrite8(0xA000, 0x0002, 6);
    EXPECT_EQ(Vga.planes[2][2], 6);
    EXPECT_EQ(Vga.planes[0][2] | Vga.planes[1][2] | Vga.planes[3][2], 0);
    // Read map select picks the plane.
    SetGc(4, 2);
    EXPECT_EQ(MemRead8(0xA000, 0x0002), 6);
    SetGc(4, 1);
    EXPECT_EQ(MemRead8(0xA000, 0x0002), 0);
}

TEST_F(VgaTest, OddEvenPairsPlanesByAddressBit) {
    // Text mode: odd/even, window B8000h-BFFFFh.
    MemWrite8(0xB800, 0x0010, 'A');
    MemWrite8(0xB800, 0x0011, 0x1E);
    EXPECT_EQ(Vga.planes[0][0x10], 'A');
    EXPECT_EQ(Vga.planes[1][0x10], 0x1E);
    EXPECT_EQ(MemRead8(0xB800, 0x0011), 0x1E);
    // gc[4] bit 1 moves reads to planes 2/3; writes never look at it.
    Vga.planes[2][0x10] = 0x42;
    Vga.planes[3][0x10] = 0x43;
    SetGc(4, 2);
    EXPECT_EQ(MemRead8(0xB800, 0x0010), 0x42);
    EXPECT_EQ(MemRead8(0xB800, 0x0011), 0x43);
    MemWrite8(0xB800, 0x0011, 0x55);
    EXPECT_EQ(Vga.planes[1][0x10], 0x55);
    // Map mask without plane 0: even bytes are dropped.
    SetSeq(2, 0x02);
    MemWrite8(0xB800, 0x0010, 'B');
    EXPECT_EQ(Vga.planes[0][0x10], 'A');
}

TEST_F(VgaTest, MemoryMapSelectsTheWindow) {
    Planar();
    SetGc(4, 0);
    struct Case {
        uint8_t map;
        uint32_t linear;
        int inside;
        uint16_t offset;
    };
    const Case cases[] = {
        {0, 0xA0000, 1, 0x0000}, {0, 0xAFFFF, 1, 0xFFFF}, {0, 0xB0005, 1, 0x0005},
        {0, 0xBFFFF, 1, 0xFFFF}, {1, 0xAFFFF, 1, 0xFFFF}, {1, 0xB0000, 0, 0},
        {2, 0xAFFFF, 0, 0},      {2, 0xB0000, 1, 0x0000}, {2, 0xB7FFF, 1, 0x7FFF},
        {2, 0xB8000, 0, 0},      {3, 0xB7FFF, 0, 0},      {3, 0xB8000, 1, 0x0000},
        {3, 0xBFFFF, 1, 0x7FFF},
    };
    for (const Case& c : cases) {
        std::memset(Vga.planes, 0, sizeof Vga.planes);
        SetGc(6, static_cast<uint8_t>(c.map << 2 | 0x01));
        VgaMemoryWrite(c.linear, 0x3C);
        if (c.inside) {
            EXPECT_EQ(Vga.planes[0][c.offset], 0x3C) << std::hex << c.linear;
            EXPECT_EQ(VgaMemoryRead(c.linear), 0x3C) << std::hex << c.linear;
        } else {
            for (int p = 0; p < 4; p++) {
                for (int i = 0; i < VGA_PLANE_BYTES; i++) {
                    ASSERT_EQ(Vga.planes[p][i], 0) << std::hex << c.linear;
                }
            }
            EXPECT_EQ(VgaMemoryRead(c.linear), 0xFF) << std::hex << c.linear;
        }
    }
}

TEST_F(VgaTest, PlanarWriteModes) {
    struct Case {
        const char* name;
        uint8_t mode, setReset, enable, rotateFunction, bitMask, mapMask, cpu;
        uint8_t expected[4];
    };
    // Latches: planes 0-3 hold 11h, 22h, 44h, 88h.
    const Case cases[] = {
        {"mode 0 set/reset under bit mask",
         0,
         0x0A,
         0x0F,
         0x00,
         0xF0,
         0x0F,
         0x99,
         {0x01, 0xF2, 0x04, 0xF8}},
        {"mode 0 cpu byte", 0, 0x00, 0x00, 0x00, 0xFF, 0x0F, 0x5A, {0x5A, 0x5A, 0x5A, 0x5A}},
        {"mode 0 mixed set/reset", 0, 0x01, 0x03, 0x00, 0xFF, 0x0F, 0x5A, {0xFF, 0x00, 0x5A, 0x5A}},
        {"mode 0 rotate 4", 0, 0x00, 0x00, 0x04, 0xFF, 0x0F, 0x12, {0x21, 0x21, 0x21, 0x21}},
        {"mode 0 and", 0, 0x00, 0x00, 0x08, 0xFF, 0x0F, 0x33, {0x11, 0x22, 0x00, 0x00}},
        {"mode 0 or", 0, 0x00, 0x00, 0x10, 0xFF, 0x0F, 0x01, {0x11, 0x23, 0x45, 0x89}},
        {"mode 0 xor", 0, 0x00, 0x00, 0x18, 0xFF, 0x0F, 0xFF, {0xEE, 0xDD, 0xBB, 0x77}},
        {"mode 0 map mask", 0, 0x00, 0x00, 0x00, 0xFF, 0x05, 0x00, {0x00, 0xEE, 0x00, 0xEE}},
        {"mode 1 copies latches", 1, 0x0F, 0x0F, 0x18, 0x00, 0x0F, 0xAB, {0x11, 0x22, 0x44, 0x88}},
        {"mode 2 colour", 2, 0x00, 0x0F, 0x00, 0x0F, 0x0F, 0x05, {0x1F, 0x20, 0x4F, 0x80}},
        {"mode 2 ignores rotate", 2, 0x00, 0x00, 0x03, 0xFF, 0x0F, 0x0C, {0x00, 0x00, 0xFF, 0xFF}},
        {"mode 2 xor", 2, 0x00, 0x00, 0x18, 0xFF, 0x0F, 0x01, {0xEE, 0x22, 0x44, 0x88}},
        {"mode 3 cpu byte as mask",
         3,
         0x03,
         0x00,
         0x00,
         0xFF,
         0x0F,
         0x0F,
         {0x1F, 0x2F, 0x40, 0x80}},
        {"mode 3 rotated and bit mask",
         3,
         0x0F,
         0x00,
         0x04,
         0x3C,
         0x0F,
         0x0F,
         {0x31, 0x32, 0x74, 0xB8}},
    };
    for (const Case& c : cases) {
        Planar();
        LoadLatches(0x100, 0x11, 0x22, 0x44, 0x88);
        SetGc(5, c.mode);
        SetGc(0, c.setReset);
        SetGc(1, c.enable);
        SetGc(3, c.rotateFunction);
        SetGc(8, c.bitMask);
        SetSeq(2, c.mapMask);
        for (int p = 0; p < 4; p++) {
            Vga.planes[p][0x200] = 0xEE;
        }
        VgaMemoryWrite(0xA0200, c.cpu);
        for (int p = 0; p < 4; p++) {
            EXPECT_EQ(Vga.planes[p][0x200], c.expected[p]) << c.name << ", plane " << p;
        }
        // Writes leave the latches alone.
        EXPECT_EQ(Vga.latches[0], 0x11) << c.name;
        EXPECT_EQ(Vga.latches[3], 0x88) << c.name;
    }
}

TEST_F(VgaTest, PlanarReadModes) {
    Planar();
    Vga.planes[0][5] = 0xF0;
    Vga.planes[1][5] = 0xCC;
    Vga.planes[2][5] = 0xAA;
    Vga.planes[3][5] = 0x0F;
    struct Case {
        uint8_t mode5, readMap, compare, dontCare, expected;
    };
    const Case cases[] = {
        {0x00, 0, 0, 0, 0xF0},       {0x00, 2, 0, 0, 0xAA},
        {0x00, 7, 0, 0, 0x0F},       // only bits 0-1 of gc[4] count
        {0x08, 0, 0x00, 0x00, 0xFF}, // nothing compared
        {0x08, 0, 0x01, 0x01, 0xF0}, // plane 0 is 1
        {0x08, 0, 0x03, 0x03, 0xC0}, // planes 0 and 1 are 1
        {0x08, 0, 0x07, 0x0F, 0x80}, // colour 0111b
        {0x08, 0, 0x05, 0x0F, 0x20}, // colour 0101b
        {0x08, 0, 0x0A, 0x0F, 0x04}, // colour 1010b
        {0x08, 0, 0x0F, 0x0E, 0x08}, // plane 0 don't care
    };
    for (const Case& c : cases) {
        SetGc(5, c.mode5);
        SetGc(4, c.readMap);
        SetGc(2, c.compare);
        SetGc(7, c.dontCare);
        EXPECT_EQ(VgaMemoryRead(0xA0005), c.expected)
            << "gc5 " << int(c.mode5) << " map " << int(c.readMap) << " cmp " << int(c.compare)
            << " dc " << int(c.dontCare);
        EXPECT_EQ(Vga.latches[1], 0xCC);
    }
}

TEST_F(VgaTest, WriteModeOneCopiesAScreenByte) {
    Planar();
    Vga.planes[0][10] = 1;
    Vga.planes[1][10] = 2;
    Vga.planes[2][10] = 3;
    Vga.planes[3][10] = 4;
    SetGc(5, 0x01);
    uint8_t cpuByte = MemRead8(0xA000, 10);
    MemWrite8(0xA000, 20, static_cast<uint8_t>(~cpuByte));
    for (int p = 0; p < 4; p++) {
        EXPECT_EQ(Vga.planes[p][20], p + 1);
    }
}

TEST_F(VgaTest, DacWritesAndReads) {
    VgaPortOut(0x3C8, 0x10);
    EXPECT_EQ(VgaPortIn(0x3C7), 0x03);
    const uint8_t values[7] = {1, 2, 3, 0x41, 0x7F, 0xFF, 9};
    for (uint8_t v : values) {
        VgaPortOut(0x3C9, v);
    }
    EXPECT_EQ(Vga.dac[0x10][0], 1);
    EXPECT_EQ(Vga.dac[0x10][2], 3);
    EXPECT_EQ(Vga.dac[0x11][0], 0x01);
    EXPECT_EQ(Vga.dac[0x11][1], 0x3F);
    EXPECT_EQ(Vga.dac[0x11][2], 0x3F);
    EXPECT_EQ(Vga.dac[0x12][0], 9);
    EXPECT_EQ(VgaPortIn(0x3C8), 0x12);

    // A read in between does not disturb the write in progress, nor the write the read.
    VgaPortOut(0x3C7, 0x01);
    EXPECT_EQ(VgaPortIn(0x3C7), 0x00);
    EXPECT_EQ(VgaPortIn(0x3C9), 0);
    VgaPortOut(0x3C9, 10); // entry 12h green
    EXPECT_EQ(VgaPortIn(0x3C9), 0);
    EXPECT_EQ(VgaPortIn(0x3C9), 0x2A); // entry 1 is the EGA blue
    VgaPortOut(0x3C9, 11);             // entry 12h blue
    EXPECT_EQ(Vga.dac[0x12][1], 10);
    EXPECT_EQ(Vga.dac[0x12][2], 11);
    EXPECT_EQ(VgaPortIn(0x3C9), 0); // entry 2: 0, 2Ah, 0
    EXPECT_EQ(VgaPortIn(0x3C9), 0x2A);

    // Both indices wrap from entry 255 to entry 0.
    VgaPortOut(0x3C8, 0xFF);
    for (int i = 0; i < 4; i++) {
        VgaPortOut(0x3C9, 0x30);
    }
    EXPECT_EQ(Vga.dac[0xFF][2], 0x30);
    EXPECT_EQ(Vga.dac[0x00][0], 0x30);
    VgaPortOut(0x3C7, 0xFF);
    for (int i = 0; i < 3; i++) {
        VgaPortIn(0x3C9);
    }
    EXPECT_EQ(VgaPortIn(0x3C9), 0x30);
}

TEST_F(VgaTest, RegisterFilesWrapTheirIndex) {
    struct Case {
        uint16_t indexPort;
        uint8_t index;
        const uint8_t* reg;
    };
    const Case cases[] = {
        {0x3C4, 0x0A, &Vga.seq[2]},
        {0x3CE, 0x18, &Vga.gc[8]},
        {0x3D4, 0x33, &Vga.crtc[0x13]},
        {0x3B4, 0x2C, &Vga.crtc[0x0C]},
    };
    for (const Case& c : cases) {
        VgaPortOut(c.indexPort, c.index);
        EXPECT_EQ(VgaPortIn(c.indexPort), c.index); // all 8 bits kept
        VgaPortOut(c.indexPort + 1, 0x5D);
        EXPECT_EQ(*c.reg, 0x5D) << std::hex << c.indexPort;
        EXPECT_EQ(VgaPortIn(c.indexPort + 1), 0x5D);
    }
    VgaPortOut(0x3C2, 0xE3);
    EXPECT_EQ(VgaPortIn(0x3CC), 0xE3);
    EXPECT_EQ(VgaPortIn(0x3C2), 0x10);
    VgaPortOut(0x3C6, 0x0F);
    EXPECT_EQ(VgaPortIn(0x3C6), 0x0F);
    for (uint16_t port : {0x3B0, 0x3C3, 0x3CA, 0x3CD, 0x3DF}) {
        EXPECT_EQ(VgaPortIn(port), 0xFF) << std::hex << port;
    }
}

TEST_F(VgaTest, AttributeControllerFlipFlop) {
    EXPECT_EQ(VgaPortIn(0x3C0), 0x20); // after reset
    VgaPortOut(0x3C0, 0x33);           // index 13h, bit 5 kept
    VgaPortOut(0x3C0, 0x04);           // data
    EXPECT_EQ(Vga.ac[0x13], 0x04);
    EXPECT_EQ(VgaPortIn(0x3C0), 0x33);
    EXPECT_EQ(VgaPortIn(0x3C1), 0x04);
    VgaPortOut(0x3C0, 0x07); // an index again
    VgaPortOut(0x3C0, 0x3F);
    EXPECT_EQ(Vga.ac[7], 0x3F);
    // Registers 21-31 ignore writes and read 0.
    VgaPortOut(0x3C0, 0x15);
    VgaPortOut(0x3C0, 0x99);
    EXPECT_EQ(Vga.ac[0x15], 0);
    EXPECT_EQ(VgaPortIn(0x3C1), 0);
    EXPECT_EQ(Vga.acFlipFlop, 0);
    // 3C1h is read-only.
    VgaPortOut(0x3C0, 0x02);
    VgaPortOut(0x3C1, 0x3A);
    EXPECT_EQ(Vga.ac[2], 0x02);
}

TEST_F(VgaTest, ResetAndModeSetLoadTheRegisterSets) {
    const int modes[] = {0x03, 0x0D, 0x12, 0x13, 0x0E, 0x00, 0x7F};
    const int rows[] = {0, 1, 2, 3, 0, 0, 0};
    for (size_t m = 0; m < std::size(modes); m++) {
        std::memset(static_cast<void*>(&Vga), 0x5A, sizeof Vga);
        VgaSetMode(modes[m]);
        const uint8_t* row = VgaModeTable[rows[m]];
        SCOPED_TRACE(modes[m]);
        EXPECT_EQ(Vga.misc, row[0]);
        EXPECT_EQ(0, std::memcmp(Vga.seq, row + 1, 5));
        EXPECT_EQ(0, std::memcmp(Vga.crtc, row + 6, 25));
        EXPECT_EQ(0, std::memcmp(Vga.gc, row + 31, 9));
        EXPECT_EQ(0, std::memcmp(Vga.ac, row + 40, 21));
        EXPECT_EQ(Vga.seq[5] | Vga.seq[7] | Vga.gc[9] | Vga.gc[15] | Vga.crtc[25] | Vga.crtc[31] |
                      Vga.ac[21] | Vga.ac[31],
                  0);
        EXPECT_EQ(Vga.acIndex, 0x20);
        EXPECT_EQ(Vga.acFlipFlop, 0);
        EXPECT_EQ(Vga.pelMask, 0xFF);
        EXPECT_EQ(Vga.displayStart, 0);
        EXPECT_EQ(Vga.planes[0][0], 0);
        EXPECT_EQ(Vga.planes[3][0xFFFF], 0);
        // Index registers, latches and the DAC's indices are not part of a mode.
        EXPECT_EQ(Vga.seqIndex, 0x5A);
        EXPECT_EQ(Vga.latches[2], 0x5A);
        EXPECT_EQ(Vga.dacWriteIndex, 0x5A);
        EXPECT_EQ(Vga.retracePollCount, 0x5A5A5A5Au);
        if (modes[m] == 0x13) {
            continue; // its own palette, read back by the DAC guest (guest_programs_test)
        }
        // The EGA colours, nothing above.
        EXPECT_EQ(Vga.dac[0x3F][0], 63);
        EXPECT_EQ(Vga.dac[0x0C][0], 42); // 001100b: rgbRGB -> 42, 0, 21
        EXPECT_EQ(Vga.dac[0x0C][1], 0);
        EXPECT_EQ(Vga.dac[0x0C][2], 21);
        EXPECT_EQ(Vga.dac[0x24][0], 63);
        EXPECT_EQ(Vga.dac[0x06][1], 42);
        EXPECT_EQ(Vga.dac[16][0], 0);
        EXPECT_EQ(Vga.dac[16][1], 21);
        EXPECT_EQ(Vga.dac[30][2], 21);
        EXPECT_EQ(Vga.dac[64][0] | Vga.dac[255][2], 0);
    }
}

TEST_F(VgaTest, StartAddressIsLatchedNotLive) {
    VgaPortOut(0x3D4, 0x0C);
    VgaPortOut(0x3D5, 0x12);
    VgaPortOut(0x3D4, 0x0D);
    VgaPortOut(0x3D5, 0x34);
    EXPECT_EQ(Vga.displayStart, 0);
    VgaLatchStartAddress();
    EXPECT_EQ(Vga.displayStart, 0x1234);
}

// The frame clock as the frame step sets it for frame n, with the processor at PIT time now.
void ClockAt(uint64_t frame, uint64_t now) {
    MachineClock.frameCount = frame;
    MachineClock.frameStart = FrameStartPit(frame);
    MachineClock.frameEnd = FrameStartPit(frame + 1);
    uint64_t length = MachineClock.frameEnd - MachineClock.frameStart;
    MachineClock.retraceStart = MachineClock.frameStart + length * 412 / 449;
    MachineClock.retraceEnd = MachineClock.frameStart + length * 414 / 449;
    VgaFrameBegin(MachineClock.frameStart, length / 449, MachineClock.retraceStart,
                  MachineClock.retraceEnd);
    Cpu.cycles = CyclesAt(now);
    MachineClock.sliceTarget = Cpu.cycles + 1000;
}

TEST_F(VgaTest, InputStatusFollowsTheFrameClock) {
    // Frame 0: PIT ticks 0-17,024, 37 ticks a line, retrace 15,621-15,696.
    // Frame 1: 17,024-34,049, retrace 32,646-32,721.
    struct Case {
        uint64_t frame, now;
        uint8_t status;
    };
    const Case cases[] = {
        {0, 0, 0x00}, // line 0, start
        {0, 28, 0x00},
        {0, 29, 0x01}, // horizontal blanking: the last fifth, from 37 * 4 / 5
        {0, 36, 0x01},
        {0, 37, 0x00}, // line 1
        {0, 399 * 37 + 5, 0x00},
        {0, 400 * 37, 0x01}, // vertical blanking from line 400
        {0, 15620, 0x01},
        {0, 15621, 0x09}, // retrace
        {0, 15695, 0x09},
        {0, 15696, 0x01}, // retrace over, still blank
        {1, 17000, 0x00}, // before the frame's start counts as its start
        {1, 17024 + 37 * 10 + 2, 0x00},
        {1, 32646, 0x09},
        {1, 32721, 0x01},
    };
    for (const Case& c : cases) {
        ClockAt(c.frame, c.now);
        ASSERT_EQ(PitNow(), c.now);
        Vga.acFlipFlop = 1;
        EXPECT_EQ(VgaPortIn(0x3DA), c.status) << "frame " << c.frame << " at " << c.now;
        EXPECT_EQ(VgaPortIn(0x3BA), c.status);
        EXPECT_EQ(Vga.acFlipFlop, 0);
    }
}

TEST_F(VgaTest, PortMapReachesTheVga) {
    PortOut(0x3C8, 0x21);
    PortOut(0x3C9, 0x15);
    EXPECT_EQ(Vga.dac[0x21][0], 0x15);
    EXPECT_EQ(PortIn(0x3C8), 0x21);
    PortOut(0x3B4, 0x0C);
    PortOut(0x3B5, 0x4A);
    EXPECT_EQ(PortIn(0x3D5), 0x4A);
}

TEST_F(VgaTest, StatusReadResetsTheAttributeFlipFlop) {
    ClockAt(0, 100);
    VgaPortOut(0x3C0, 0x13); // index; the flip-flop now expects data
    VgaPortIn(0x3DA);
    VgaPortOut(0x3C0, 0x12); // an index again, not data for 13h
    VgaPortOut(0x3C0, 0x05);
    EXPECT_EQ(Vga.ac[0x13], 0x08); // as the text mode set it
    EXPECT_EQ(Vga.ac[0x12], 0x05);
}

TEST_F(VgaTest, PollingWithoutChangeEndsTheSlice) {
    ClockAt(0, 1000);
    uint64_t start = Cpu.cycles;
    for (int i = 0; i < 32; i++) {
        VgaPortIn(0x3DA);
    }
    EXPECT_EQ(Cpu.cycles, start);
    VgaPortOut(0x3C8, 0); // any register write starts the count again
    for (int i = 0; i < 32; i++) {
        VgaPortIn(0x3DA);
    }
    EXPECT_EQ(Cpu.cycles, start);
    uint64_t skipped = MachineClock.skippedCycles;
    VgaPortIn(0x3DA); // the 33rd read in a row
    EXPECT_EQ(Cpu.cycles, MachineClock.sliceTarget);
    EXPECT_EQ(MachineClock.skippedCycles - skipped, MachineClock.sliceTarget - start);

    // A change of the retrace bit starts the count again too.
    ClockAt(0, 15600);
    for (int i = 0; i < 20; i++) {
        VgaPortIn(0x3DA);
    }
    Cpu.cycles = CyclesAt(15621);
    uint64_t inRetrace = Cpu.cycles;
    EXPECT_EQ(VgaPortIn(0x3DA), 0x09); // the change
    for (int i = 0; i < 32; i++) {
        EXPECT_EQ(VgaPortIn(0x3DA), 0x09);
    }
    EXPECT_EQ(Cpu.cycles, inRetrace);
    VgaPortIn(0x3DA);
    EXPECT_EQ(Cpu.cycles, MachineClock.sliceTarget);
}

// Stands in for the processor in the frame step: writes a new start address in the first
// slice that begins at or after writeAt (PIT time) and consumes every slice at once.
struct StartWriter {
    uint64_t writeAt = 0;
    uint16_t address = 0;
    int written = 0;
};
StartWriter Writer;

void WriteStartAddressSlice(CpuState& cpu, uint64_t targetCycles) {
    if (!Writer.written && PitNow() >= Writer.writeAt) {
        VgaPortOut(0x3D4, 0x0C);
        VgaPortOut(0x3D5, static_cast<uint8_t>(Writer.address >> 8));
        VgaPortOut(0x3D4, 0x0D);
        VgaPortOut(0x3D5, static_cast<uint8_t>(Writer.address));
        Writer.written = 1;
    }
    if (cpu.cycles < targetCycles) {
        cpu.cycles = targetCycles;
    }
}

TEST_F(VgaTest, FrameStepLatchesAtRetraceStartAndPresentsTheFrame) {
    TestHostReset();
    ResetCpu(Cpu);
    MachinePowerOn();
    MachineClock = MachineClockState{};
    MachineClockStart();
    SliceRunner = WriteStartAddressSlice;
    VgaSetMode(0x13);
    struct Case {
        uint64_t writeAt;         // within frame 0: retrace 15,621-15,696
        uint16_t afterFirstFrame; // displayStart at the end of frame 0
    };
    // With no other events a frame runs in three slices: to the retrace start, to its end and
    // to the frame's end. A write in the first is latched at the retrace of the same frame, one
    // in the second at the next frame's.
    for (const Case& c : {Case{0, 0x1234}, Case{15621, 0x0000}}) {
        MachineClock.frameCount = 0;
        Cpu.cycles = 0;
        Vga.displayStart = 0;
        Vga.crtc[0x0C] = Vga.crtc[0x0D] = 0;
        Writer = StartWriter{c.writeAt, 0x1234, 0};
        TestHost.framesPresented = 0;
        ASSERT_EQ(RunFrame(), 1);
        EXPECT_EQ(Writer.written, 1);
        EXPECT_EQ(Vga.displayStart, c.afterFirstFrame) << "written at " << c.writeAt;
        ASSERT_EQ(RunFrame(), 1);
        EXPECT_EQ(Vga.displayStart, 0x1234);
        EXPECT_EQ(TestHost.framesPresented, 2);
        EXPECT_EQ(TestHost.lastFrameWidth, 320);
        EXPECT_EQ(TestHost.lastFrameHeight, 200);
    }
    SliceRunner = RunUntil;
}

TEST_F(VgaTest, VideoBiosModeSetReachesTheVga) {
    struct Case {
        uint16_t ax;
        int row;
        uint8_t biosMode;
    };
    // Bit 7 (keep memory) is ignored: memory is cleared all the same.
    for (const Case& c : {Case{0x0013, 3, 0x13}, Case{0x0093, 3, 0x13}, Case{0x0012, 2, 0x12},
                          Case{0x000D, 1, 0x0D}, Case{0x0003, 0, 0x03}, Case{0x0001, 0, 0x01}}) {
        std::memset(Vga.planes, 0x77, sizeof Vga.planes);
        Vga.seq[4] = 0x99;
        Cpu.AX = c.ax;
        HostTrap(Cpu, 0x10);
        EXPECT_EQ(Vga.seq[4], VgaModeTable[c.row][5]) << std::hex << c.ax;
        EXPECT_EQ(Vga.misc, VgaModeTable[c.row][0]);
        EXPECT_EQ(Vga.planes[2][0x1234], 0);
        EXPECT_EQ(GuestMemory[0x449], c.biosMode);
    }
}

} // namespace
