/*
 * Sets up the VGA through its ports, memory writes or the Vga state itself, calls RenderFrame and
 * compares the pixels with values worked out separately. The small helpers write indexed
 * registers, build an unchained mode and draw planar pixels; UnchainedPixel and DacPixel give the
 * expected colour for a plane byte or a DAC entry. All tests share the global Vga, which the
 * fixture clears and resets before each one. Register changes must come before RenderFrame, and a
 * new start address must be latched as well.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cpu/cpu.h"
#include "devices/vga.h"
#include "devices/vga_render.h"

namespace {

uint32_t Pixel(const FrameImage& frame, int x, int y) {
    // Rows follow each other without padding, so the index is y * width + x.
    return frame.pixels[static_cast<size_t>(y) * frame.width + x];
}

// The pixel that DAC entry i gives, expanded by hand: c * 4 + c / 16.
uint32_t DacPixel(int i) {
    // Spreads 0-63 over 0-255: 21 gives 84 + 1 = 55h and 63 gives 252 + 3 = FFh.
    auto expand = [](uint32_t c) { return c * 4 + c / 16; };
    return expand(Vga.dac[i][0]) << 16 | expand(Vga.dac[i][1]) << 8 | expand(Vga.dac[i][2]);
}

void SetCrtc(uint8_t index, uint8_t value) {
    VgaPortOut(0x3D4, index);
    VgaPortOut(0x3D5, value);
}

void SetSeq(uint8_t index, uint8_t value) {
    VgaPortOut(0x3C4, index);
    VgaPortOut(0x3C5, value);
}

void SetAc(uint8_t index, uint8_t value) {
    // Index and value go to the same port, which takes them in turn. Writing both here keeps the
    // pair in step; a single extra write would swap their roles for later calls.
    VgaPortOut(0x3C0, index);
    VgaPortOut(0x3C0, value);
}

void SetStart(uint16_t start) {
    SetCrtc(0x0C, static_cast<uint8_t>(start >> 8));
    SetCrtc(0x0D, static_cast<uint8_t>(start));
    // A VGA takes over a new start address at the vertical retrace. No frame timing runs here, so
    // the latch is called by hand.
    VgaLatchStartAddress();
}

// Mode 13h turned into the unchained 320x240 mode: byte addressing, 480 scan lines shown
// twice each. Every DAC entry gets a colour of its own.
void UnchainedMode() {
    VgaSetMode(0x13);
    // Clears the chain-4 bit, so that the planes are addressed separately. The CRTC writes below
    // then switch from doubleword to byte addressing. Display end DFh plus 256 from crtc[7] is
    // 479, and 480 scan lines shown in pairs make 240 rows.
    SetSeq(4, 0x06);
    SetCrtc(0x14, 0x00);
    SetCrtc(0x17, 0xE3);
    SetCrtc(0x12, 0xDF); // display end 479 with crtc[7] bit 1
    // Red holds index bits 0-5 and green bits 2-7, which together identify the entry.
    for (int i = 0; i < 256; i++) {
        Vga.dac[i][0] = static_cast<uint8_t>(i & 0x3F);
        Vga.dac[i][1] = static_cast<uint8_t>((i >> 2) & 0x3F);
        Vga.dac[i][2] = static_cast<uint8_t>(63 - (i & 0x3F));
    }
    for (int p = 0; p < 4; p++) {
        for (int o = 0; o < VGA_PLANE_BYTES; o++) {
            // The plane term makes equal offsets differ between planes. The o >> 8 term breaks the
            // 256-byte repeat of o * 7, so a fetch that is off by 256 bytes shows up.
            Vga.planes[p][o] = static_cast<uint8_t>(o * 7 + p * 61 + (o >> 8));
        }
    }
}

// The pixel of the unchained mode at plane offset o of plane p.
uint32_t UnchainedPixel(int p, uint32_t o) {
    // The mask makes offsets beyond 64 KB wrap to the start of the plane.
    return DacPixel(Vga.planes[p][o & 0xFFFF]);
}

// Draws pixel (x, y) of a planar 16-colour mode in colour c with write mode 2.
void PutPixel16(int x, int y, int pitchBytes, uint8_t c) {
    VgaPortOut(0x3CE, 5);
    VgaPortOut(0x3CF, 0x02);
    VgaPortOut(0x3CE, 8);
    VgaPortOut(0x3CF, static_cast<uint8_t>(0x80 >> (x & 7)));
    uint16_t offset = static_cast<uint16_t>(y * pitchBytes + x / 8);
    // The read fills the latches, from which the write keeps the seven pixels outside the bit
    // mask. For x = 9 the mask is 40h in byte 1 of the row. Write mode and bit mask stay set
    // afterwards.
    MemRead8(0xA000, offset);
    MemWrite8(0xA000, offset, c);
}

class VgaRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests count on untouched memory being zero, whatever ran before. This has to come before
        // VgaReset, since it would wipe the registers the reset sets up.
        std::memset(static_cast<void*>(&Vga), 0, sizeof Vga);
        VgaReset();
    }
    FrameImage frame;
};

// The size is asserted first because the loop reads a fixed 64,000 pixels. A failed ASSERT leaves
// only this helper; the calling test goes on.
void ExpectBlack320x200(const FrameImage& frame) {
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 200);
    for (int i = 0; i < 320 * 200; i++) {
        ASSERT_EQ(frame.pixels[i], 0u) << i;
    }
}

TEST_F(VgaRenderTest, TextModeAndScreenOffAreBlack) {
    // Text register set right after reset, with something in memory.
    MemWrite8(0xB800, 0, 'X');
    MemWrite8(0xB800, 1, 0x1F);
    RenderFrame(frame);
    ExpectBlack320x200(frame);

    VgaSetMode(0x0E);
    RenderFrame(frame);
    ExpectBlack320x200(frame);

    for (int mode : {0x0D, 0x12, 0x13}) {
        VgaSetMode(mode);
        // With the planes filled, black can only come from the screen-off bit, bit 5 of sequencer
        // register 1. The register is read back first so that its other bits stay as the mode set
        // them.
        std::memset(Vga.planes, 0x3C, sizeof Vga.planes);
        VgaPortOut(0x3C4, 1);
        VgaPortOut(0x3C5, VgaPortIn(0x3C5) | 0x20);
        RenderFrame(frame);
        ExpectBlack320x200(frame);
    }
}

TEST_F(VgaRenderTest, Mode13hShowsBytesInAddressOrder) {
    VgaSetMode(0x13);
    for (int i = 0; i < 256; i++) {
        Vga.dac[i][0] = static_cast<uint8_t>(i >> 2);
        Vga.dac[i][1] = static_cast<uint8_t>(i & 0x3F);
        Vga.dac[i][2] = static_cast<uint8_t>((i * 5) & 0x3F);
    }
    for (int y = 0; y < 200; y++) {
        for (int x = 0; x < 320; x++) {
            // The cast keeps the low eight bits: x = 300 in row 0 stores 44. The last offset, 199
            // * 320 + 319 = 63,999, still fits in the 64 KB window.
            MemWrite8(0xA000, static_cast<uint16_t>(y * 320 + x), static_cast<uint8_t>(x ^ y));
        }
    }
    RenderFrame(frame);
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 200);
    for (int y = 0; y < 200; y++) {
        for (int x = 0; x < 320; x++) {
            ASSERT_EQ(Pixel(frame, x, y), DacPixel(static_cast<uint8_t>(x ^ y))) << x << "," << y;
        }
    }
}

TEST_F(VgaRenderTest, UnchainedModeWithScrolledStart) {
    UnchainedMode();
    SetStart(0xFF00); // close to the end of the plane: the picture wraps to offset 0
    RenderFrame(frame);
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 240);
    for (int y = 0; y < 240; y++) {
        for (int x = 0; x < 320; x++) {
            // Four neighbouring pixels come from planes 0 to 3 at one offset, and a row takes 80
            // bytes. The wrap comes 256 bytes after the start, at x = 64 of row 3.
            ASSERT_EQ(Pixel(frame, x, y), UnchainedPixel(x & 3, 0xFF00 + y * 80 + x / 4))
                << x << "," << y;
        }
    }
}

TEST_F(VgaRenderTest, HorizontalPanning) {
    struct Case {
        int mode;
        uint8_t pan;
        int shiftPixels;
    };
    // A mode 13h pixel is two dots wide, so the pan value is halved: 7 shifts by 3. In the
    // 16-colour modes each step is one pixel.
    const Case cases[] = {{0x13, 2, 1}, {0x13, 7, 3}, {0x12, 2, 2}, {0x0D, 5, 5}};
    for (const Case& c : cases) {
        VgaSetMode(c.mode);
        for (int p = 0; p < 4; p++) {
            for (int o = 0; o < VGA_PLANE_BYTES; o++) {
                Vga.planes[p][o] = static_cast<uint8_t>(o * 13 + p * 101);
            }
        }
        RenderFrame(frame);
        // The second RenderFrame goes into the same frame, so the unpanned picture has to be
        // copied first.
        std::vector<uint32_t> still(frame.pixels, frame.pixels + frame.width * frame.height);
        int width = frame.width;
        SetAc(0x13, c.pan);
        RenderFrame(frame);
        for (int y = 0; y < frame.height; y += 37) {
            // The last columns of the panned row have no counterpart in the unpanned picture and
            // are left out.
            for (int x = 0; x + c.shiftPixels < width; x++) {
                ASSERT_EQ(Pixel(frame, x, y), still[y * width + x + c.shiftPixels])
                    << "mode " << c.mode << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(VgaRenderTest, SplitScreenStartsAtAddressZero) {
    UnchainedMode();
    SetStart(4000);
    SetAc(0x13, 2);
    SetCrtc(0x18, 100);  // line compare 100; crtc[7] bit 4 and crtc[9] bit 6 clear
    SetCrtc(0x07, 0x0F); // display end 479 kept: crtc[7] bit 1 set
    SetCrtc(0x09, 0x01); // two scan lines per row, line compare bit 9 clear
    struct Case {
        uint8_t modeControl;
        int lowerPanPixels;
    };
    // Bit 5 of the mode control register, set in 61h only, drops the panning below the split. Line
    // compare 100 falls in row 100 / 2 = 50, so row 51 is the first one from address 0.
    for (const Case& c : {Case{0x41, 1}, Case{0x61, 0}}) {
        SetAc(0x10, c.modeControl);
        RenderFrame(frame);
        ASSERT_EQ(frame.height, 240);
        for (int x = 0; x < 316; x++) {
            // Row 50 is the last one above the split: scrolled and panned by one pixel.
            int q = x + 1;
            ASSERT_EQ(Pixel(frame, x, 50), UnchainedPixel(q & 3, 4000 + 50 * 80 + q / 4)) << x;
            // Rows 51 and 52 show address 0 and the next row.
            q = x + c.lowerPanPixels;
            ASSERT_EQ(Pixel(frame, x, 51), UnchainedPixel(q & 3, q / 4)) << x;
            ASSERT_EQ(Pixel(frame, x, 52), UnchainedPixel(q & 3, 80 + q / 4)) << x;
        }
    }
}

TEST_F(VgaRenderTest, SixteenColourModes) {
    struct Case {
        int mode;
        int width, height, pitchBytes;
        uint8_t colour;
        uint8_t dacEntry; // through the mode's attribute palette
    };
    // The mode's palette registers stand between colour and DAC: colour 9 reaches entry 39h in
    // mode 12h but 11h in mode 0Dh.
    const Case cases[] = {
        {0x12, 640, 480, 80, 6, 0x14},
        {0x12, 640, 480, 80, 9, 0x39},
        {0x0D, 320, 200, 40, 9, 0x11},
        {0x0D, 320, 200, 40, 15, 0x17},
    };
    for (const Case& c : cases) {
        VgaSetMode(c.mode);
        // Covers both ends of a byte, the first pixel of the next one and the right edge.
        const int xs[] = {0, 1, 7, 8, c.width - 1};
        const int ys[] = {0, 1, c.height - 1};
        for (int x : xs) {
            for (int y : ys) {
                PutPixel16(x, y, c.pitchBytes, c.colour);
            }
        }
        RenderFrame(frame);
        ASSERT_EQ(frame.width, c.width);
        ASSERT_EQ(frame.height, c.height);
        int drawn = 0;
        for (int y = 0; y < c.height; y++) {
            for (int x = 0; x < c.width; x++) {
                uint32_t pixel = Pixel(frame, x, y);
                if (pixel != 0) {
                    ASSERT_EQ(pixel, DacPixel(c.dacEntry)) << x << "," << y;
                    drawn++;
                }
            }
        }
        // Five columns times three rows. Pixels left by the previous case would raise the count,
        // so this also shows that setting a mode clears the planes.
        EXPECT_EQ(drawn, 15) << "mode " << c.mode;
        EXPECT_EQ(Pixel(frame, 7, c.height - 1), DacPixel(c.dacEntry));
        EXPECT_EQ(Pixel(frame, 2, 0), 0u);
    }
}

TEST_F(VgaRenderTest, AttributePaletteBits) {
    VgaSetMode(0x12);
    for (int i = 0; i < 256; i++) {
        Vga.dac[i][0] = static_cast<uint8_t>(i & 0x3F);
        Vga.dac[i][1] = static_cast<uint8_t>(i >> 2);
        Vga.dac[i][2] = 0;
    }
    PutPixel16(0, 0, 80, 0x0B); // planes 0, 1 and 3
    SetAc(0x0B, 0x2D);
    SetAc(0x03, 0x21);
    struct Case {
        uint8_t modeControl, enable, colourSelect;
        int index;
    };
    // The pixel has colour 0Bh. In the second case, select bits 2-3 add C0h to 2Dh, giving EDh. In
    // the third, mode control bit 7 takes the high digit 9 from colour select and the low digit Dh
    // from the palette. Enable 03h leaves 0Bh AND 03h = 3, whose register holds 21h.
    const Case cases[] = {
        {0x01, 0x0F, 0x00, 0x2D}, // palette register 0Bh as it is
        {0x01, 0x0F, 0x0D, 0xED}, // colour select bits 2-3 give index bits 6-7
        {0x81, 0x0F, 0x09, 0x9D}, // bits 4-7 from colour select, palette bits 0-3
        {0x01, 0x03, 0x00, 0x21}, // planes 2 and 3 disabled: colour 3
        {0x01, 0x00, 0x00, 0x00}, // every plane disabled: colour 0, palette 0
    };
    for (const Case& c : cases) {
        SetAc(0x10, c.modeControl);
        SetAc(0x12, c.enable);
        SetAc(0x14, c.colourSelect);
        RenderFrame(frame);
        EXPECT_EQ(Pixel(frame, 0, 0), DacPixel(c.index))
            << std::hex << int(c.modeControl) << " " << int(c.enable) << " " << int(c.colourSelect);
    }
}

TEST_F(VgaRenderTest, DacAndPelMask) {
    VgaSetMode(0x13);
    MemWrite8(0xA000, 0, 1);
    MemWrite8(0xA000, 1, 2);
    MemWrite8(0xA000, 2, 0x83);
    VgaPortOut(0x3C8, 0);
    // Each three writes fill one entry and move on to the next, so these twelve load entries 0 to
    // 3. Entry 1, for example, is 21, 42, 63, which expands to 55h, AAh, FFh.
    const uint8_t components[] = {63, 0, 0, 21, 42, 63, 1, 0x30, 0x10, 0x3F, 0x3F, 0x3F};
    for (uint8_t v : components) {
        VgaPortOut(0x3C9, v);
    }
    Vga.dac[0x83][0] = 0;
    Vga.dac[0x83][1] = 0x3F;
    Vga.dac[0x83][2] = 0;
    RenderFrame(frame);
    EXPECT_EQ(Pixel(frame, 0, 0), 0x55AAFFu);
    EXPECT_EQ(Pixel(frame, 1, 0), 0x04C341u);
    EXPECT_EQ(Pixel(frame, 2, 0), 0x00FF00u);
    EXPECT_EQ(Pixel(frame, 3, 0), 0xFF0000u); // byte 0

    VgaPortOut(0x3C6, 0x03);
    RenderFrame(frame);
    EXPECT_EQ(Pixel(frame, 2, 0), 0xFFFFFFu); // 83h AND 03h = entry 3
    VgaPortOut(0x3C6, 0x00);
    RenderFrame(frame);
    for (int x = 0; x < 320; x++) {
        ASSERT_EQ(Pixel(frame, x, 0), 0xFF0000u) << x;
    }
}

TEST_F(VgaRenderTest, GeometryLimits) {
    struct Case {
        const char* name;
        int mode;
        uint8_t crtc7, crtc9, crtc1;
        int width, height;
    };
    // Height is (display end + 1) divided by the scan lines per row. Bits 1 and 6 of crtc[7] are
    // display end bits 8 and 9: with 5Fh, mode 13h has 38Fh = 911, and 912 / 2 = 456. A crtc[1] of
    // FFh asks for 256 * 8 = 2048 columns, hence the cut at 640.
    const Case cases[] = {
        {"mode 13h", 0x13, 0x1F, 0x41, 0x4F, 320, 200},
        {"display end 0 falls back to 320x200", 0x13, 0x00, 0x41, 0x4F, 320, 200},
        {"display end 0 in 640 columns", 0x12, 0x00, 0x41, 0x4F, 320, 200},
        {"wide rows are cut at 640", 0x12, 0x3E, 0x40, 0xFF, 640, 480},
        {"tall pictures are cut at 480", 0x12, 0x7E, 0x40, 0x4F, 640, 480},
        {"display end bit 9", 0x13, 0x5F, 0x41, 0x4F, 320, 456},
        {"no double scan in mode 0Dh", 0x0D, 0x1F, 0x00, 0x27, 320, 400},
        {"four scan lines per row", 0x13, 0x1F, 0x43, 0x4F, 320, 100},
    };
    for (const Case& c : cases) {
        VgaSetMode(c.mode);
        // Register 7 holds only the high bits of the display end; the low eight must be cleared
        // too for it to be 0.
        if (c.crtc7 == 0) {
            SetCrtc(0x12, 0x00);
        }
        SetCrtc(0x07, c.crtc7);
        SetCrtc(0x09, c.crtc9);
        SetCrtc(0x01, c.crtc1);
        RenderFrame(frame);
        EXPECT_EQ(frame.width, c.width) << c.name;
        EXPECT_EQ(frame.height, c.height) << c.name;
    }
}

TEST_F(VgaRenderTest, AddressWrapAndMask) {
    UnchainedMode();
    // Word addressing: plane offset = address * 2, wrapping at 64 KB.
    SetCrtc(0x17, 0xA3);
    SetStart(0x7FF0);
    RenderFrame(frame);
    for (int x = 0; x < 320; x++) {
        // Address 8000h is reached at x = 64 and doubles to 10000h, so the rest of the row comes
        // from offset 0 on.
        ASSERT_EQ(Pixel(frame, x, 0), UnchainedPixel(x & 3, (0x7FF0 + x / 4) * 2)) << x;
    }
    // crtc[17h] bit 0 clear drops address bit 13, bit 1 clear drops bit 14.
    SetCrtc(0x17, 0xE2);
    SetStart(0x2010);
    RenderFrame(frame);
    EXPECT_EQ(Pixel(frame, 0, 0), UnchainedPixel(0, 0x0010));
    // Now bit 0 is set and bit 1 clear: 6010h loses 4000h but keeps 2000h, which shows that the
    // two bits act separately.
    SetCrtc(0x17, 0xE1);
    SetStart(0x6010);
    RenderFrame(frame);
    EXPECT_EQ(Pixel(frame, 0, 0), UnchainedPixel(0, 0x2010));
}

} // namespace
