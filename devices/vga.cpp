#include "devices/vga.h"

#include <bit>
#include <cstring>

#include "devices/machine_calls.h"
#include "state/state_fields.h"

VgaState Vga;

// misc, seq 0-4, crtc 0-24, gc 0-8, ac 0-20
const uint8_t VgaModeTable[4][VGA_MODE_REGISTERS] = {
    // 03h: 80x25 text, also every mode number without a row of its own
    {0x67, 0x00, 0x00, 0x03, 0x00, 0x02, 0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F,
     0x0D, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF, 0x00,
     0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
     0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00},
    // 0Dh: 320x200, 16 colours
    {0x63, 0x03, 0x09, 0x0F, 0x00, 0x06, 0x2D, 0x27, 0x28, 0x90, 0x2B, 0x80, 0xBF, 0x1F, 0x00, 0xC0,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x14, 0x00, 0x96, 0xB9, 0xE3, 0xFF, 0x00,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
     0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x01, 0x00, 0x0F, 0x00, 0x00},
    // 12h: 640x480, 16 colours
    {0xE3, 0x03, 0x01, 0x0F, 0x00, 0x06, 0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B, 0x3E, 0x00, 0x40,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xEA, 0x8C, 0xDF, 0x28, 0x00, 0xE7, 0x04, 0xE3, 0xFF, 0x00,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
     0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x01, 0x00, 0x0F, 0x00, 0x00},
    // 13h: 320x200, 256 colours, chain 4
    {0x63, 0x03, 0x01, 0x0F, 0x00, 0x0E, 0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF, 0x00,
     0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
     0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00},
};

namespace {

// Where each memory map (gc[6] bits 2-3) starts and how many bytes it spans.
constexpr uint32_t WINDOW_START[4] = {0xA0000, 0xA0000, 0xB0000, 0xB8000};
constexpr uint32_t WINDOW_BYTES[4] = {0x20000, 0x10000, 0x08000, 0x08000};

// Bit i of a 4-bit plane mask spread to byte i: 0101b -> 00FF00FFh.
constexpr uint32_t PLANE_MASK_BYTES[16] = {
    0x00000000, 0x000000FF, 0x0000FF00, 0x0000FFFF, 0x00FF0000, 0x00FF00FF, 0x00FFFF00, 0x00FFFFFF,
    0xFF000000, 0xFF0000FF, 0xFF00FF00, 0xFF00FFFF, 0xFFFF0000, 0xFFFF00FF, 0xFFFFFF00, 0xFFFFFFFF,
};

// The returned numbers are positions in VgaModeTable, so the two must be changed together.
int RowForMode(int mode) {
    switch (mode) {
    case 0x0D:
        return 1;
    case 0x12:
        return 2;
    case 0x13:
        return 3;
    default:
        return 0;
    }
}

// Registers from a mode row, cleared memory, default palette, display start 0. Index registers,
// latches, DAC indices and the retrace poll state are left as they are.
void LoadModeRow(const uint8_t* row) {
    // A row does not fill all the register slots that the ports can address, so clearing first
    // keeps values of the previous mode from surviving in the rest.
    std::memset(Vga.seq, 0, sizeof Vga.seq);
    std::memset(Vga.gc, 0, sizeof Vga.gc);
    std::memset(Vga.crtc, 0, sizeof Vga.crtc);
    std::memset(Vga.ac, 0, sizeof Vga.ac);
    // The row is laid out as misc at 0, seq at 1, crtc at 6, gc at 31 and ac at 40; these offsets
    // and lengths must follow the table.
    Vga.misc = row[0];
    std::memcpy(Vga.seq, row + 1, 5);
    std::memcpy(Vga.crtc, row + 6, 25);
    std::memcpy(Vga.gc, row + 31, 9);
    std::memcpy(Vga.ac, row + 40, VGA_AC_WRITABLE);
    Vga.acIndex = 0x20;
    Vga.acFlipFlop = 0;
    std::memset(Vga.planes, 0, sizeof Vga.planes);
    Vga.pelMask = 0xFF;
    std::memset(Vga.dac, 0, sizeof Vga.dac);
    // The 64 EGA colours: rgbRGB bits, each component 0, 21, 42 or 63.
    for (int i = 0; i < 64; i++) {
        // The high bit of a component counts 42 and the low bit 21. Entry 14h (010100b) has bit 2
        // for red and bit 4 for green, giving 42, 21, 0, which is brown.
        Vga.dac[i][0] = static_cast<uint8_t>((2 * ((i >> 2) & 1) + ((i >> 5) & 1)) * 21);
        Vga.dac[i][1] = static_cast<uint8_t>((2 * ((i >> 1) & 1) + ((i >> 4) & 1)) * 21);
        Vga.dac[i][2] = static_cast<uint8_t>((2 * (i & 1) + ((i >> 3) & 1)) * 21);
    }
    Vga.displayStart = 0;
}

// The colours a VGA BIOS loads with mode 13h, which programs that never set a palette draw
// with: the 16 CGA colours, 16 greys, nine rings of 24 hues (three brightnesses by three
// saturations) and 8 blacks.
void LoadMode13Palette() {
    static constexpr uint8_t CGA_COLOURS[16][3] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
        {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
    };
    static constexpr uint8_t GREYS[16] = {0,  5,  8,  11, 14, 17, 20, 24,
                                          28, 32, 36, 40, 45, 50, 56, 63};
    // Each ring's five levels, from the low one to the full one.
    static constexpr uint8_t RING_LEVELS[9][5] = {
        {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
    };
    // A ring goes round the hues from blue over magenta, red, yellow and green to cyan in six
    // legs of four steps; in each leg one component climbs from the low level towards the full
    // one or falls back, while the other two stay at the low or the full level.
    constexpr int RISE = -1;
    constexpr int FALL = -2;
    static constexpr int LEGS[6][3] = {
        {RISE, 0, 4}, {4, 0, FALL}, {4, RISE, 0}, {FALL, 4, 0}, {0, 4, RISE}, {0, FALL, 4},
    };
    for (int i = 0; i < 16; i++) {
        std::memcpy(Vga.dac[i], CGA_COLOURS[i], 3);
        Vga.dac[16 + i][0] = Vga.dac[16 + i][1] = Vga.dac[16 + i][2] = GREYS[i];
    }
    for (int ring = 0; ring < 9; ring++) {
        for (int leg = 0; leg < 6; leg++) {
            for (int step = 0; step < 4; step++) {
                uint8_t* entry = Vga.dac[32 + ring * 24 + leg * 4 + step];
                for (int c = 0; c < 3; c++) {
                    int level = LEGS[leg][c];
                    level = level == RISE ? step : level == FALL ? 4 - step : level;
                    entry[c] = RING_LEVELS[ring][level];
                }
            }
        }
    }
    std::memset(Vga.dac[248], 0, 8 * 3);
}

// Input status 1: display-enable (bit 0) and vertical retrace (bit 3) from the frame clock.
uint8_t ReadInputStatus1() {
    // Reading the status makes the next write to 3C0h an index; programs rely on this to get the
    // shared index and data port into a known state.
    Vga.acFlipFlop = 0;
    uint64_t now = PitNow();
    uint64_t lineLength = Vga.lineTicks;
    // If the frame start lies ahead of now, the unsigned difference would wrap, so the position is
    // held at 0.
    uint64_t pos = now >= Vga.frameStart ? now - Vga.frameStart : 0;
    uint8_t vRetrace = now >= Vga.retraceStart && now < Vga.retraceEnd;
    // Lines 400-448 are vertical blanking; the last fifth of every line horizontal blanking.
    int displayOff =
        pos >= lineLength * 400 || (lineLength != 0 && pos % lineLength >= lineLength * 4 / 5);
    uint8_t status = static_cast<uint8_t>((displayOff ? 0x01 : 0) | (vRetrace ? 0x08 : 0));

    // A program polling in a loop with nothing changing only waits for time to pass: end the
    // slice so that time jumps to the next event (the retrace start or end at the latest).
    if (vRetrace == Vga.lastVRetrace) {
        // The 33rd read in a row without a retrace change ends the slice and starts the count
        // again; a change or any VGA port write also resets it.
        if (++Vga.retracePollCount > 32) {
            Vga.retracePollCount = 0;
            FinishSlice();
        }
    } else {
        Vga.retracePollCount = 0;
    }
    Vga.lastVRetrace = vRetrace;
    return status;
}

// The logical function of gc[3] bits 3-4 between a value and the latch.
inline uint32_t ApplyFunction(uint32_t x, uint32_t latch, uint32_t function) {
    switch (function) {
    case 0:
        return x;
    case 1:
        return x & latch;
    case 2:
        return x | latch;
    default:
        return x ^ latch;
    }
}

} // namespace

void VgaReset() {
    LoadModeRow(VgaModeTable[0]);
    Vga.pictureChanged = 1;
}

void VgaSetMode(int mode) {
    LoadModeRow(VgaModeTable[RowForMode(mode)]);
    Vga.pictureChanged = 1;
    if (mode == 0x13) {
        LoadMode13Palette();
    }
}

void VgaLatchStartAddress() {
    // The start address is split over two registers, high byte in 0Ch and low byte in 0Dh: 20h and
    // 00h give 2000h. Writing them does not move the picture until this method is called.
    uint16_t start = static_cast<uint16_t>(Vga.crtc[0x0C] << 8 | Vga.crtc[0x0D]);
    if (start != Vga.displayStart) {
        Vga.displayStart = start;
        Vga.pictureChanged = 1;
    }
}

int VgaTakePictureChanged() {
    int changed = Vga.pictureChanged;
    // Taking the flag clears it, so a second caller would miss the change; it is meant for one
    // consumer.
    Vga.pictureChanged = 0;
    return changed;
}

uint8_t VgaPortIn(uint16_t port) {
    switch (port) {
    case 0x3B4:
    case 0x3D4:
        return Vga.crtcIndex;
    case 0x3B5:
    case 0x3D5:
        // The index register reads back as written, but only its low five bits select a register,
        // which bounds the array access.
        return Vga.crtc[Vga.crtcIndex & 0x1F];
    case 0x3BA:
    case 0x3DA:
        return ReadInputStatus1();
    case 0x3C0:
        return Vga.acIndex;
    case 0x3C1:
        return Vga.ac[Vga.acIndex & 0x1F];
    case 0x3C2:
        return 0x10;
    case 0x3C4:
        return Vga.seqIndex;
    case 0x3C5:
        return Vga.seq[Vga.seqIndex & 0x07];
    case 0x3C6:
        return Vga.pelMask;
    case 0x3C7:
        return Vga.dacState;
    case 0x3C8:
        return Vga.dacWriteIndex;
    case 0x3C9: {
        uint8_t value = Vga.dac[Vga.dacReadIndex][Vga.dacReadComponent];
        // Components come out in the order red, green, blue; after the third the index moves on,
        // so a run of entries can be read without setting 3C7h again.
        if (++Vga.dacReadComponent == 3) {
            Vga.dacReadComponent = 0;
            Vga.dacReadIndex++;
        }
        return value;
    }
    case 0x3CC:
        return Vga.misc;
    case 0x3CE:
        return Vga.gcIndex;
    case 0x3CF:
        return Vga.gc[Vga.gcIndex & 0x0F];
    default:
        return 0xFF;
    }
}

void VgaPortOut(uint16_t port, uint8_t value) {
    // Any register write means the program is doing more than waiting for the retrace.
    Vga.retracePollCount = 0;
    // This is set without comparing old and new values, even for index writes, so it means that
    // the picture may have changed.
    Vga.pictureChanged = 1;
    switch (port) {
    case 0x3B4:
    case 0x3D4:
        Vga.crtcIndex = value;
        break;
    case 0x3B5:
    case 0x3D5:
        Vga.crtc[Vga.crtcIndex & 0x1F] = value;
        break;
    case 0x3C0:
        if (Vga.acFlipFlop == 0) {
            Vga.acIndex = value;
            Vga.acFlipFlop = 1;
        } else {
            // Data for an index past the writable registers is dropped, but the flip-flop still
            // turns back, so the index and data sequence stays in step.
            if ((Vga.acIndex & 0x1F) < VGA_AC_WRITABLE) {
                Vga.ac[Vga.acIndex & 0x1F] = value;
            }
            Vga.acFlipFlop = 0;
        }
        break;
    case 0x3C2:
        Vga.misc = value;
        break;
    case 0x3C4:
        Vga.seqIndex = value;
        break;
    case 0x3C5:
        Vga.seq[Vga.seqIndex & 0x07] = value;
        break;
    case 0x3C6:
        Vga.pelMask = value;
        break;
    case 0x3C7:
        Vga.dacReadIndex = value;
        Vga.dacReadComponent = 0;
        // A read of 3C7h returns this state, not the index: 0 after a read index was set, 3 after
        // a write index.
        Vga.dacState = 0x00;
        break;
    case 0x3C8:
        Vga.dacWriteIndex = value;
        Vga.dacWriteComponent = 0;
        Vga.dacState = 0x03;
        break;
    case 0x3C9:
        // DAC components have 6 bits, so FFh is stored as 3Fh.
        Vga.dac[Vga.dacWriteIndex][Vga.dacWriteComponent] = value & 0x3F;
        if (++Vga.dacWriteComponent == 3) {
            Vga.dacWriteComponent = 0;
            Vga.dacWriteIndex++;
        }
        break;
    case 0x3CE:
        Vga.gcIndex = value;
        break;
    case 0x3CF:
        Vga.gc[Vga.gcIndex & 0x0F] = value;
        break;
    default:
        break;
    }
}

uint8_t VgaMemoryRead(uint32_t linear) {
    uint32_t map = (Vga.gc[6] >> 2) & 3;
    uint32_t relative = linear - WINDOW_START[map];
    // One unsigned comparison covers both ends: an address below the window wraps to a huge value
    // and fails as well.
    if (relative >= WINDOW_BYTES[map]) {
        return 0xFF;
    }
    // The 128 KB map is wider than the 64 KB of plane addresses, so A0000h and B0000h both give
    // offset 0.
    uint32_t offset = relative & 0xFFFF;
    uint8_t memoryMode = Vga.seq[4];
    if (memoryMode & 0x08) {
        // In chain 4 the low two bits select the plane and are cleared from the address: offset 5
        // is plane 1, address 4. The latches are left alone on this path.
        return Vga.planes[offset & 3][offset & 0xFFFC];
    }
    if ((memoryMode & 0x04) == 0) {
        // In odd/even layout bit 0 picks the plane within a pair and gc[4] bit 1 picks the pair:
        // offset 3 with gc[4] 0 is plane 1, address 2.
        return Vga.planes[(Vga.gc[4] & 2) | (offset & 1)][offset & 0xFFFE];
    }
    // All four latches are filled whichever read mode is active, because a later planar write may
    // use them.
    for (int i = 0; i < 4; i++) {
        Vga.latches[i] = Vga.planes[i][offset];
    }
    if ((Vga.gc[5] & 0x08) == 0) {
        return Vga.latches[Vga.gc[4] & 3];
    }
    // Read mode 1: a bit is set where every plane that counts matches the colour compare.
    uint8_t result = 0xFF;
    for (int i = 0; i < 4; i++) {
        // A plane whose gc[7] bit is clear is left out of the comparison. With gc[7] 0Fh and gc[2]
        // 05h, bits are set for pixels of colour 5; with gc[7] 0 the result is FFh.
        if ((Vga.gc[7] >> i) & 1) {
            uint8_t compare = ((Vga.gc[2] >> i) & 1) ? 0xFF : 0x00;
            result &= static_cast<uint8_t>(~(Vga.latches[i] ^ compare));
        }
    }
    return result;
}

void VgaMemoryWrite(uint32_t linear, uint8_t value) {
    Vga.pictureChanged = 1;
    uint32_t map = (Vga.gc[6] >> 2) & 3;
    uint32_t relative = linear - WINDOW_START[map];
    if (relative >= WINDOW_BYTES[map]) {
        return;
    }
    uint32_t offset = relative & 0xFFFF;
    uint8_t mapMask = Vga.seq[2];
    uint8_t memoryMode = Vga.seq[4];
    if (memoryMode & 0x08) {
        uint32_t plane = offset & 3;
        // The map mask applies in the chained layouts too: a byte whose plane is disabled is
        // dropped.
        if ((mapMask >> plane) & 1) {
            Vga.planes[plane][offset & 0xFFFC] = value;
        }
        return;
    }
    if ((memoryMode & 0x04) == 0) {
        uint32_t plane = offset & 1;
        if ((mapMask >> plane) & 1) {
            Vga.planes[plane][offset & 0xFFFE] = value;
        }
        return;
    }

    // Planar: the four planes are handled at once as the four bytes of a 32-bit word.
    uint32_t latch = static_cast<uint32_t>(Vga.latches[0]) | Vga.latches[1] << 8 |
                     Vga.latches[2] << 16 | static_cast<uint32_t>(Vga.latches[3]) << 24;
    // The rotation works on the 8-bit value, so 81h rotated by 1 gives C0h; widening the value
    // first would send the low bit to the top of the word.
    uint32_t rotated = std::rotr(value, Vga.gc[3] & 7);
    uint32_t function = (Vga.gc[3] >> 3) & 3;
    // Multiplying by 01010101h copies the byte into all four plane lanes: 0Fh becomes 0F0F0F0Fh.
    // Where a mask bit is 0 the latch bit is kept.
    uint32_t bitMask = Vga.gc[8] * 0x01010101u;
    uint32_t result;
    switch (Vga.gc[5] & 3) {
    case 0: {
        // Write mode 0: planes enabled in gc[1] take the solid fill from gc[0], the others the
        // rotated byte. With gc[1] 0Fh and gc[0] 04h, plane 2 receives FFh and the rest 00h before
        // the function and bit mask.
        uint32_t setResetEnable = PLANE_MASK_BYTES[Vga.gc[1] & 0x0F];
        uint32_t x = (rotated * 0x01010101u & ~setResetEnable) |
                     (PLANE_MASK_BYTES[Vga.gc[0] & 0x0F] & setResetEnable);
        x = ApplyFunction(x, latch, function);
        result = (x & bitMask) | (latch & ~bitMask);
        break;
    }
    case 1:
        // Write mode 1 ignores the processor's value and the bit mask, so a read followed by a
        // write copies eight pixels in all enabled planes.
        result = latch;
        break;
    case 2: {
        // Write mode 2 takes the low four bits of the value as a colour: 05h fills planes 0 and 2
        // with FFh. The rotation is not used.
        uint32_t x = ApplyFunction(PLANE_MASK_BYTES[value & 0x0F], latch, function);
        result = (x & bitMask) | (latch & ~bitMask);
        break;
    }
    default: {
        uint32_t x = ApplyFunction(PLANE_MASK_BYTES[Vga.gc[0] & 0x0F], latch, function);
        // In write mode 3 the rotated byte only narrows the bit mask, and the colour comes from
        // gc[0]: F0h with a bit mask of 3Ch changes the bits in 30h.
        uint32_t m = rotated * 0x01010101u & bitMask;
        result = (x & m) | (latch & ~m);
        break;
    }
    }
    // Planes with a clear map mask bit keep their old contents, whatever the write mode produced.
    if (mapMask & 1) {
        Vga.planes[0][offset] = static_cast<uint8_t>(result);
    }
    if (mapMask & 2) {
        Vga.planes[1][offset] = static_cast<uint8_t>(result >> 8);
    }
    if (mapMask & 4) {
        Vga.planes[2][offset] = static_cast<uint8_t>(result >> 16);
    }
    if (mapMask & 8) {
        Vga.planes[3][offset] = static_cast<uint8_t>(result >> 24);
    }
}

void VgaFrameBegin(uint64_t frameStart, uint64_t lineTicks, uint64_t retraceStart,
                   uint64_t retraceEnd) {
    // All four values are PIT times or tick counts, compared with PitNow by the status read; the
    // retrace end is exclusive.
    Vga.frameStart = frameStart;
    Vga.lineTicks = lineTicks;
    Vga.retraceStart = retraceStart;
    Vga.retraceEnd = retraceEnd;
}

bool VgaStateValid(const VgaState& vga) {
    return vga.dacReadComponent < 3 && vga.dacWriteComponent < 3;
}

// Field numbers are never used again for another field (state_fields.h).
void VgaStateFields(StateFields& fields, VgaState& vga) {
    fields.Bytes(1, vga.planes, sizeof vga.planes);
    fields.Field(2, vga.latches);
    fields.Field(3, vga.seqIndex);
    fields.Field(4, vga.gcIndex);
    fields.Field(5, vga.crtcIndex);
    fields.Field(6, vga.acIndex);
    fields.Field(7, vga.seq);
    fields.Field(8, vga.gc);
    fields.Field(9, vga.crtc);
    fields.Field(10, vga.ac);
    fields.Field(11, vga.acFlipFlop);
    fields.Field(12, vga.misc);
    fields.Field(13, vga.dacWriteIndex);
    fields.Field(14, vga.dacReadIndex);
    fields.Field(15, vga.dacWriteComponent);
    fields.Field(16, vga.dacReadComponent);
    fields.Field(17, vga.dacState);
    fields.Bytes(18, vga.dac, sizeof vga.dac);
    fields.Field(19, vga.pelMask, uint8_t{0xFF});
    fields.Field(20, vga.displayStart);
    fields.Field(21, vga.retracePollCount);
    fields.Field(22, vga.lastVRetrace);
    fields.Field(23, vga.frameStart);
    fields.Field(24, vga.lineTicks);
    fields.Field(25, vga.retraceStart);
    fields.Field(26, vga.retraceEnd);
}
