// The VGA card as the processor sees it: its register files, 256 KB of video memory in four
// planes of 64 KB, and the memory window at A0000h-BFFFFh with the latches, read and write
// modes, bit mask and map mask in planar, odd/even and chain-4 organisation.
//
// Emulated: every register file, the DAC, the input status register (display-enable and
// vertical retrace from the machine's frame clock), the display start latched at the start of
// vertical retrace, and the four BIOS register sets of the video modes the game uses. Not
// emulated: character generation, cursor, light pen, write protection of CRTC 0-7, the
// alternate colour compare of the EGA.
//
//   port           read                         write
//   3B4h / 3D4h    CRTC index                   CRTC index
//   3B5h / 3D5h    crtc[index AND 1Fh]          crtc[index AND 1Fh]
//   3BAh / 3DAh    input status 1, resets the   -
//                  attribute flip-flop
//   3C0h           attribute index              attribute index / data, by the flip-flop
//   3C1h           ac[index AND 1Fh]            -
//   3C2h           input status 0 (10h)         miscellaneous output
//   3C4h / 3C5h    sequencer index / data       sequencer index / data
//   3C6h           PEL mask                     PEL mask
//   3C7h           DAC state                    DAC read index
//   3C8h           DAC write index              DAC write index
//   3C9h           DAC data (read index)        DAC data (write index)
//   3CCh           miscellaneous output         -
//   3CEh / 3CFh    graphics index / data        graphics index / data
//   others         FFh                          ignored
#pragma once

#include <cstdint>

class StateFields;

constexpr int VGA_PLANE_BYTES = 65536;
constexpr int VGA_MODE_REGISTERS = 61; // misc, seq 0-4, crtc 0-24, gc 0-8, ac 0-20
constexpr int VGA_AC_WRITABLE = 21;    // attribute registers 21-31 read 0 and ignore writes

struct VgaState {
    uint8_t planes[4][VGA_PLANE_BYTES] = {};
    uint8_t latches[4] = {}; // loaded by planar reads, written back by write mode 1
    // Index registers keep all 8 bits as written; the data ports wrap them to the file size.
    uint8_t seqIndex = 0;
    uint8_t gcIndex = 0;
    uint8_t crtcIndex = 0;
    uint8_t acIndex = 0;
    uint8_t seq[8] = {};
    uint8_t gc[16] = {};
    uint8_t crtc[32] = {};
    uint8_t ac[32] = {};
    uint8_t acFlipFlop = 0; // 0: the next 3C0h write is an index; 1: it is data
    uint8_t misc = 0;
    uint8_t dacWriteIndex = 0;
    uint8_t dacReadIndex = 0;
    uint8_t dacWriteComponent = 0; // 0 red, 1 green, 2 blue
    uint8_t dacReadComponent = 0;
    uint8_t dacState = 0;     // what 3C7h reads: 00h after a read index, 03h after a write
    uint8_t dac[256][3] = {}; // red, green, blue, 6 bits each
    uint8_t pelMask = 0xFF;
    uint16_t displayStart = 0;     // crtc 0Ch/0Dh as latched at the last vertical retrace start
    uint32_t retracePollCount = 0; // status reads in a row that saw no change of retrace
    uint8_t lastVRetrace = 0;      // vertical retrace as the previous status read saw it
    uint64_t frameStart = 0;       // the running frame's timing, PIT time, from the machine
    uint64_t lineTicks = 0;        // PIT ticks per scan line
    uint64_t retraceStart = 0;
    uint64_t retraceEnd = 0;
    int pictureChanged = 1; // memory, a register or the palette written since the last look
};

extern VgaState Vga;

// Whether a saved record is one the card can run on: each DAC index points at a colour
// component.
bool VgaStateValid(const VgaState& vga);
// The record's fields in a save state (state_fields.h); the renderer's pictureChanged is not
// one (a load draws the next frame again).
void VgaStateFields(StateFields& fields, VgaState& vga);

// The BIOS register sets, rows for modes 03h, 0Dh, 12h and 13h.
extern const uint8_t VgaModeTable[4][VGA_MODE_REGISTERS];

// Text-mode registers, cleared memory, the default palette; called at every machine start.
void VgaReset();
// One byte from a port of 3B0h-3DFh.
uint8_t VgaPortIn(uint16_t port);
// One byte to a port of 3B0h-3DFh.
void VgaPortOut(uint16_t port, uint8_t value);
// Loads the register set of a BIOS mode (unknown modes get the text set) and clears memory.
void VgaSetMode(int mode);
// Copies the CRTC start address into displayStart; the frame step calls it at retrace start.
void VgaLatchStartAddress();
// Whether anything the picture depends on was written since the last call; clears the mark.
int VgaTakePictureChanged();
// A frame begins: its start, its line length and its vertical retrace, in PIT time.
void VgaFrameBegin(uint64_t frameStart, uint64_t lineTicks, uint64_t retraceStart,
                   uint64_t retraceEnd);
// VgaMemoryRead and VgaMemoryWrite (the guest's accesses to A0000h-BFFFFh) are declared in
// cpu/cpu.h and defined by the VGA.
