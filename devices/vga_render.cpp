/*
 * Builds a 32-bit picture from the VGA state in a single pass. The DAC, read through the PEL mask,
 * becomes a 256-entry table, the CRTC registers become a Geometry, and each row is drawn by one of
 * two row renderers from a start address and a pan. Vga is only read here. The result lives in one
 * static buffer that the next call overwrites.
 */
#include "devices/vga_render.h"

#include <cstring>

#include "devices/vga.h"

namespace {

// Rows are packed at the current picture's width, not at FRAME_MAX_WIDTH.
uint32_t FramePixels[FRAME_MAX_WIDTH * FRAME_MAX_HEIGHT];

// A 6-bit DAC component as an 8-bit channel: 0 -> 0, 21 -> 85, 42 -> 170, 63 -> 255.
inline uint32_t ExpandComponent(uint8_t c) {
    return static_cast<uint32_t>((c << 2) | (c >> 4));
}

struct Geometry {
    int32_t width;
    int32_t height;
    uint32_t shift;       // address to plane offset: 0 byte, 1 word, 2 double-word
    uint32_t pitch;       // address units per output row
    int32_t splitRow;     // first output row shown from address 0
    uint32_t pan;         // pixels
    uint32_t addressMask; // the plane offsets the CRTC can reach
};

Geometry ReadGeometry() {
    const uint8_t* crtc = Vga.crtc;
    Geometry g;
    int32_t chars = crtc[0x01] + 1;
    // A character is 4 pixels wide in 256 colours and 8 otherwise: crtc[01h] = 79 gives 320 or
    // 640.
    g.width = (Vga.gc[5] & 0x40) ? chars * 4 : chars * 8;
    if (g.width > FRAME_MAX_WIDTH) {
        g.width = FRAME_MAX_WIDTH;
    }
    // Scan lines per output row. The double-scan bit doubles the count, so 400 lines with a repeat
    // of 2 give 200 rows.
    int32_t repeat = (crtc[0x09] & 0x80) ? (crtc[0x09] & 0x1F) * 2 + 2 : (crtc[0x09] & 0x1F) + 1;
    int32_t displayEnd = crtc[0x12] | ((crtc[0x07] >> 1) & 1) << 8 | ((crtc[0x07] >> 6) & 1) << 9;
    g.height = (displayEnd + 1) / repeat;
    if (g.height > FRAME_MAX_HEIGHT) {
        g.height = FRAME_MAX_HEIGHT;
    }
    // Fewer scan lines than one row would give an empty picture, so a fixed size takes over.
    if (g.height == 0) {
        g.width = 320;
        g.height = 200;
    }
    // Double-word addressing is tested first and wins over the byte mode bit.
    if (crtc[0x14] & 0x40) {
        g.shift = 2;
    } else if (crtc[0x17] & 0x40) {
        g.shift = 0;
    } else {
        g.shift = 1;
    }
    // Counted before the shift: crtc[13h] = 28h gives 80 addresses a row, which is 320 pixels at
    // four per address.
    g.pitch = crtc[0x13] * 2u;
    int32_t lineCompare = crtc[0x18] | ((crtc[0x07] >> 4) & 1) << 8 | ((crtc[0x09] >> 6) & 1) << 9;
    g.splitRow = (lineCompare + repeat) / repeat;
    g.pan = Vga.ac[0x13] & 7;
    g.addressMask = 0xFFFF;
    if ((crtc[0x17] & 0x01) == 0) {
        g.addressMask &= ~(1u << 13);
    }
    if ((crtc[0x17] & 0x02) == 0) {
        g.addressMask &= ~(1u << 14);
    }
    return g;
}

// q counts pixels from the row's address: its low two bits pick the plane, the rest advance the
// address. The mask is applied after the shift, which keeps the offset inside a 64 KB plane.
void RenderRow256(uint32_t* out, const Geometry& g, uint32_t address, uint32_t pan,
                  const uint32_t* lut) {
    auto pixel = [&](uint32_t q) {
        uint32_t offset = ((address + (q >> 2)) << g.shift) & g.addressMask;
        return lut[Vga.planes[q & 3][offset]];
    };
    // A 256-colour pixel takes two pan steps. Pan 6 gives q = 3: one pixel from plane 3, then the
    // loop of four starts at the next address with plane 0.
    uint32_t q = pan >> 1;
    int32_t x = 0;
    for (; x < g.width && (q & 3) != 0; x++, q++) {
        out[x] = pixel(q);
    }
    // Four pixels, one from each plane, share an address.
    for (; x + 4 <= g.width; x += 4, q += 4) {
        uint32_t offset = ((address + (q >> 2)) << g.shift) & g.addressMask;
        out[x] = lut[Vga.planes[0][offset]];
        out[x + 1] = lut[Vga.planes[1][offset]];
        out[x + 2] = lut[Vga.planes[2][offset]];
        out[x + 3] = lut[Vga.planes[3][offset]];
    }
    for (; x < g.width; x++, q++) {
        out[x] = pixel(q);
    }
}

// Bit i of a byte moved to bit 0 of byte 7 - i: one plane's eight pixels, leftmost first.
constexpr uint64_t SpreadBits(uint32_t b) {
    uint64_t spread = 0;
    for (int i = 0; i < 8; i++) {
        spread |= static_cast<uint64_t>((b >> i) & 1) << (8 * (7 - i));
    }
    return spread;
}

struct SpreadTable {
    uint64_t bits[256];
    constexpr SpreadTable() : bits() {
        for (uint32_t b = 0; b < 256; b++) {
            bits[b] = SpreadBits(b);
        }
    }
};

constexpr SpreadTable SPREAD;

// The colour indices of the eight pixels at one address, leftmost in the lowest byte.
inline uint64_t EightPixels(uint32_t offset) {
    // Each spread byte is 0 or 1, so shifting by the plane number puts four bits side by side
    // without spilling into the next pixel.
    return SPREAD.bits[Vga.planes[0][offset]] | SPREAD.bits[Vga.planes[1][offset]] << 1 |
           SPREAD.bits[Vga.planes[2][offset]] << 2 | SPREAD.bits[Vga.planes[3][offset]] << 3;
}

void RenderRow16(uint32_t* out, const Geometry& g, uint32_t address, uint32_t pan,
                 const uint32_t* colours) {
    // Without panning, whole groups of eight go straight to the output, which needs a width
    // divisible by 8.
    if (pan == 0 && g.width % 8 == 0) {
        for (int32_t i = 0; i < g.width / 8; i++) {
            uint64_t eight =
                EightPixels(((address + static_cast<uint32_t>(i)) << g.shift) & g.addressMask);
            for (int k = 0; k < 8; k++) {
                out[8 * i + k] = colours[(eight >> (8 * k)) & 0x0F];
            }
        }
        return;
    }
    // Panned: from the first byte that the row touches, then the first pan pixels skipped.
    uint8_t indices[FRAME_MAX_WIDTH + 16];
    // Rounded up to cover the skipped pixels: width 320 with pan 3 needs 41 groups. Pan is at most
    // 7, so at most 14 indices beyond the width are written and the 16 spare bytes suffice.
    int32_t groups = (g.width + static_cast<int32_t>(pan) + 7) / 8;
    for (int32_t i = 0; i < groups; i++) {
        uint64_t eight =
            EightPixels(((address + static_cast<uint32_t>(i)) << g.shift) & g.addressMask);
        for (int k = 0; k < 8; k++) {
            indices[8 * i + k] = static_cast<uint8_t>(eight >> (8 * k));
        }
    }
    const uint8_t* first = indices + pan;
    for (int32_t x = 0; x < g.width; x++) {
        out[x] = colours[first[x]];
    }
}

} // namespace

void RenderFrame(FrameImage& frame) {
    uint32_t lut[256];
    for (int i = 0; i < 256; i++) {
        // The mask works on the index, not the colour: with a mask of 0Fh, index 23h shows entry
        // 3.
        const uint8_t* entry = Vga.dac[i & Vga.pelMask];
        lut[i] = ExpandComponent(entry[0]) << 16 | ExpandComponent(entry[1]) << 8 |
                 ExpandComponent(entry[2]);
    }
    frame.pixels = FramePixels;

    uint8_t modeControl = Vga.ac[0x10];
    if ((modeControl & 0x01) == 0 || (Vga.seq[1] & 0x20)) {
        frame.width = 320;
        frame.height = 200;
        std::memset(FramePixels, 0, sizeof(uint32_t) * 320 * 200);
        return;
    }

    Geometry g = ReadGeometry();
    frame.width = g.width;
    frame.height = g.height;

    int is256 = (Vga.gc[5] & 0x40) != 0;
    // 16 colours: plane bits -> colour plane enable -> attribute palette -> DAC, once per frame.
    uint32_t colours[16];
    if (!is256) {
        uint8_t enable = Vga.ac[0x12] & 0x0F;
        uint8_t colourSelect = Vga.ac[0x14];
        for (int v = 0; v < 16; v++) {
            // A disabled plane counts as 0: with enable 7, value 12 uses palette register 4.
            uint8_t c = Vga.ac[v & enable];
            // Colour select 5 and palette value 3 give 16 * 5 + 3 = 83 with bit 7 set, and 16 * 4
            // + 3 = 67 without. Either way the index stays within 0-255.
            int index = (modeControl & 0x80) ? (c & 0x0F) + 16 * (colourSelect & 0x0F)
                                             : (c & 0x3F) + 16 * (colourSelect & 0x0C);
            colours[v] = lut[index];
        }
    }

    uint32_t belowSplitPan = (modeControl & 0x20) ? 0 : g.pan;
    for (int32_t y = 0; y < g.height; y++) {
        uint32_t address;
        uint32_t pan;
        if (y < g.splitRow) {
            address = Vga.displayStart + static_cast<uint32_t>(y) * g.pitch;
            pan = g.pan;
        } else {
            address = static_cast<uint32_t>(y - g.splitRow) * g.pitch;
            pan = belowSplitPan;
        }
        uint32_t* out = FramePixels + static_cast<size_t>(y) * g.width;
        if (is256) {
            RenderRow256(out, g, address, pan, lut);
        } else {
            RenderRow16(out, g, address, pan, colours);
        }
    }
}
