/*
 * Answers the PC's interrupts on the host: services take arguments from the CPU registers, keep
 * their data in the BIOS data area from linear 400h, and reply in registers or in the FLAGS word
 * of the interrupt frame. HostTrap handles the hardware vectors 08h-0Fh itself and passes the rest
 * to BiosService, which branches to video, keyboard, clock and DOS. Keys travel through a ring
 * buffer in that data area: BiosKeyboardInterrupt moves its tail, KeyboardBiosService its head.
 * Palette calls drive the VGA through its ports, so the order of their reads and writes matters.
 */
#include "dos/bios.h"

#include <cstdio>
#include <ctime>

#include "cpu/machine_bus.h"
#include "devices/keyboard.h"
#include "devices/pic.h"
#include "devices/vga.h"
#include "dos/dos_common.h"
#include "dos/dos_services.h"

namespace {

// BIOS data area (linear addresses).
constexpr uint32_t BDA_EQUIPMENT = 0x410;
constexpr uint32_t BDA_SHIFT_STATE = 0x417;
// Head and tail hold offsets from 400h, not linear addresses, so 400h is added to reach a key.
// Equal values mean an empty buffer.
constexpr uint32_t BDA_KEY_HEAD = 0x41A;
constexpr uint32_t BDA_KEY_TAIL = 0x41C;
constexpr uint32_t BDA_VIDEO_MODE = 0x449;
constexpr uint32_t BDA_TIMER_TICKS = 0x46C;
// The key buffer occupies offsets 1Eh-3Dh from 0x400, one word a key.
constexpr uint16_t KEY_BUFFER_START = 0x1E;
// One past the last slot: 1Eh-3Dh is 32 bytes, so 16 slots.
constexpr uint16_t KEY_BUFFER_END = 0x3E;

// Shift state bits at 0x417.
constexpr uint8_t SHIFT_RIGHT = 0x01;
constexpr uint8_t SHIFT_LEFT = 0x02;
constexpr uint8_t SHIFT_CTRL = 0x04;
constexpr uint8_t SHIFT_ALT = 0x08;

// ASCII by scan code, unshifted and shifted; only 01h-39h have entries. No Caps Lock or Num
// Lock: the keypad's digits are not produced.
constexpr uint8_t ScanAsciiTable[2][64] = {
    {0,   0x1B, '1', '2', '3', '4', '5', '6', '7',  '8', '9', '0',  '-',  '=', 0x08, 0x09,
     'q', 'w',  'e', 'r', 't', 'y', 'u', 'i', 'o',  'p', '[', ']',  0x0D, 0,   'a',  's',
     'd', 'f',  'g', 'h', 'j', 'k', 'l', ';', '\'', '`', 0,   '\\', 'z',  'x', 'c',  'v',
     'b', 'n',  'm', ',', '.', '/', 0,   '*', 0,    ' ', 0,   0,    0,    0,   0,    0},
    {0,   0x1B, '!', '@', '#', '$', '%', '^', '&', '*', '(', ')', '_',  '+', 0x08, 0x09,
     'Q', 'W',  'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '{', '}', 0x0D, 0,   'A',  'S',
     'D', 'F',  'G', 'H', 'J', 'K', 'L', ':', '"', '~', 0,   '|', 'Z',  'X', 'C',  'V',
     'B', 'N',  'M', '<', '>', '?', 0,   '*', 0,   ' ', 0,   0,   0,    0,   0,    0},
};

uint16_t ReadLinear16(uint32_t linear) {
    return MemReadLinear16(linear);
}

// Splits the address into a segment and an offset of 0-15: 417h becomes 0041h:0007h. The segment
// keeps 16 bits, so the address must lie below 100000h.
void WriteLinear8(uint32_t linear, uint8_t value) {
    MemWrite8(static_cast<uint16_t>(linear >> 4), static_cast<uint16_t>(linear & 0xF), value);
}

void WriteLinear16(uint32_t linear, uint16_t value) {
    WriteLinear8(linear, static_cast<uint8_t>(value));
    WriteLinear8(linear + 1, static_cast<uint8_t>(value >> 8));
}

// The return address in the interrupt frame.
uint16_t FrameIP(const CpuState& cpu) {
    // Holds only while SP is as the INT left it: IP at SP, CS at SP + 2, FLAGS at SP + 4.
    return MemRead16(cpu.SS, cpu.SP);
}

uint16_t FrameCS(const CpuState& cpu) {
    return MemRead16(cpu.SS, static_cast<uint16_t>(cpu.SP + 2));
}

// Steps one word through the ring: after 3Ch comes 3Eh, which is the end, so the result is 1Eh.
uint16_t NextKeySlot(uint16_t offset) {
    uint16_t next = static_cast<uint16_t>(offset + 2);
    return next >= KEY_BUFFER_END ? KEY_BUFFER_START : next;
}

// Packs the last two decimal digits into a byte: 59 gives 5 << 4 | 9 = 59h. Hundreds are dropped.
uint8_t Bcd(int value) {
    return static_cast<uint8_t>(((value / 10) % 10) << 4 | (value % 10));
}

// The host's local date and time, read afresh for every call.
std::tm LocalNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime returns a shared buffer, hence the copy. On null the zeroed record stands, with
    // hour, minute and second 0.
    if (const std::tm* t = std::localtime(&now)) {
        local = *t;
    }
    return local;
}

void SetShiftBit(uint8_t bit, int released) {
    uint8_t state = MemReadLinear8(BDA_SHIFT_STATE);
    state = released ? static_cast<uint8_t>(state & ~bit) : static_cast<uint8_t>(state | bit);
    WriteLinear8(BDA_SHIFT_STATE, state);
}

void KeyboardBiosService(CpuState& cpu) {
    uint16_t head = ReadLinear16(BDA_KEY_HEAD);
    uint16_t tail = ReadLinear16(BDA_KEY_TAIL);
    // The extended calls 10h-12h are answered exactly like 00h-02h.
    switch (cpu.AX >> 8) {
    case 0x00:
    case 0x10:
        if (head == tail) {
            cpu.AX = 0; // the call never waits
            return;
        }
        // AH receives the scan code and AL the ASCII code: an unshifted A key arrives as 1E61h.
        cpu.AX = ReadLinear16(0x400u + head);
        if (DosLogEnabled()) {
            std::fprintf(stderr, "int16: key %04x\n", cpu.AX);
        }
        WriteLinear16(BDA_KEY_HEAD, NextKeySlot(head));
        return;
    case 0x01:
    case 0x11:
        // A peek: the head stays put, so the same key is still there for a later AH = 00h. With an
        // empty buffer AX is left alone and ZF alone tells the caller.
        if (head == tail) {
            SetFrameFlag(cpu, FLAG_ZF);
        } else {
            ClearFrameFlag(cpu, FLAG_ZF);
            cpu.AX = ReadLinear16(0x400u + head);
        }
        return;
    case 0x02:
    case 0x12:
        cpu.AX = static_cast<uint16_t>((cpu.AX & 0xFF00) | MemReadLinear8(BDA_SHIFT_STATE));
        return;
    default:
        return;
    }
}

void TimeBiosService(CpuState& cpu) {
    switch (cpu.AX >> 8) {
    case 0x00:
        cpu.CX = ReadLinear16(BDA_TIMER_TICKS + 2);
        cpu.DX = ReadLinear16(BDA_TIMER_TICKS);
        // AL is this call's midnight flag. It reads 0 because the tick handler counts straight on
        // past the end of a day.
        cpu.AX &= 0xFF00;
        return;
    case 0x02: {
        std::tm now = LocalNow();
        cpu.CX = static_cast<uint16_t>(Bcd(now.tm_hour) << 8 | Bcd(now.tm_min));
        cpu.DX = static_cast<uint16_t>(Bcd(now.tm_sec) << 8);
        ClearFrameFlag(cpu, FLAG_CF);
        return;
    }
    case 0x04: {
        std::tm now = LocalNow();
        // tm_year counts from 1900 and tm_mon from 0, while the caller expects the full century
        // and months from 1. December 31 gives DX = 1231h.
        int year = now.tm_year + 1900;
        cpu.CX = static_cast<uint16_t>(Bcd(year / 100) << 8 | Bcd(year % 100));
        cpu.DX = static_cast<uint16_t>(Bcd(now.tm_mon + 1) << 8 | Bcd(now.tm_mday));
        ClearFrameFlag(cpu, FLAG_CF);
        return;
    }
    default:
        return;
    }
}

void PaletteService(CpuState& cpu) {
    uint8_t bl = static_cast<uint8_t>(cpu.BX);
    uint8_t bh = static_cast<uint8_t>(cpu.BX >> 8);
    switch (cpu.AX & 0xFF) {
    case 0x00:
        VgaPortIn(0x3DA); // resets the attribute controller's address/data flip-flop
        VgaPortOut(0x3C0, bl & 0x1F);
        VgaPortOut(0x3C0, bh);
        // Index and data have toggled the flip-flop twice, so this write is an index again. Its
        // bit 5 hands the palette back to the display; on a VGA the screen stays blank while it is
        // clear.
        VgaPortOut(0x3C0, 0x20);
        return;
    case 0x01:
        VgaPortIn(0x3DA);
        VgaPortOut(0x3C0, 0x11);
        VgaPortOut(0x3C0, bh);
        VgaPortOut(0x3C0, 0x20);
        return;
    case 0x02:
        VgaPortIn(0x3DA);
        // ES:DX points at 17 bytes: 16 palette registers, then the border colour for register 11h.
        for (int i = 0; i < 16; i++) {
            VgaPortOut(0x3C0, static_cast<uint8_t>(i));
            VgaPortOut(0x3C0, MemRead8(cpu.ES, static_cast<uint16_t>(cpu.DX + i)));
        }
        VgaPortOut(0x3C0, 0x11);
        VgaPortOut(0x3C0, MemRead8(cpu.ES, static_cast<uint16_t>(cpu.DX + 16)));
        VgaPortOut(0x3C0, 0x20);
        return;
    case 0x10:
        VgaPortOut(0x3C8, bl);
        // The data port takes red, green, blue in turn, so DH must go before CH and CL.
        VgaPortOut(0x3C9, static_cast<uint8_t>(cpu.DX >> 8));
        VgaPortOut(0x3C9, static_cast<uint8_t>(cpu.CX >> 8));
        VgaPortOut(0x3C9, static_cast<uint8_t>(cpu.CX));
        return;
    case 0x12: {
        VgaPortOut(0x3C8, bl);
        // Three bytes a colour, counted in 32 bits because CX x 3 can pass 65535: CX = 21846 gives
        // 65538. The source offset wraps within ES.
        uint32_t count = static_cast<uint32_t>(cpu.CX) * 3;
        for (uint32_t i = 0; i < count; i++) {
            VgaPortOut(0x3C9, MemRead8(cpu.ES, static_cast<uint16_t>(cpu.DX + i)));
        }
        return;
    }
    case 0x15: {
        VgaPortOut(0x3C7, bl);
        // Each read moves the card on to the next component. Separate statements fix the order,
        // which C++ would leave open inside one expression.
        uint8_t red = VgaPortIn(0x3C9);
        uint8_t green = VgaPortIn(0x3C9);
        uint8_t blue = VgaPortIn(0x3C9);
        cpu.DX = static_cast<uint16_t>(red << 8 | (cpu.DX & 0xFF));
        cpu.CX = static_cast<uint16_t>(green << 8 | blue);
        return;
    }
    case 0x17: {
        VgaPortOut(0x3C7, bl);
        uint32_t count = static_cast<uint32_t>(cpu.CX) * 3;
        for (uint32_t i = 0; i < count; i++) {
            MemWrite8(cpu.ES, static_cast<uint16_t>(cpu.DX + i), VgaPortIn(0x3C9));
        }
        return;
    }
    default:
        return;
    }
}

} // namespace

// Bit 7 of the byte marks a release: 1Eh is a press, 9Eh the release of the same key. Modifier
// keys change only the shift state and never enter the buffer.
void BiosKeyboardInterrupt(uint8_t scan) {
    uint8_t code = scan & 0x7F;
    int released = (scan & 0x80) != 0;
    switch (code) {
    case 0x1D:
        SetShiftBit(SHIFT_CTRL, released);
        return;
    case 0x2A:
        SetShiftBit(SHIFT_LEFT, released);
        return;
    case 0x36:
        SetShiftBit(SHIFT_RIGHT, released);
        return;
    case 0x38:
        SetShiftBit(SHIFT_ALT, released);
        return;
    default:
        break;
    }
    // Releases are ignored, and so is an E0h prefix (bit 7 set): the key after it counts as
    // the same key without the prefix.
    if (released || code == 0) {
        return;
    }
    uint8_t shift = MemReadLinear8(BDA_SHIFT_STATE);
    uint8_t ascii = 0;
    // Keys from 3Ah up keep ASCII 0 and are told apart by scan code alone: F1 (3Bh) is stored as
    // 3B00h.
    if (code < 0x3A) {
        ascii = ScanAsciiTable[(shift & (SHIFT_LEFT | SHIFT_RIGHT)) ? 1 : 0][code];
    }
    // Ctrl turns letters of either case into 1-26, so Ctrl+C gives 3. Other keys keep their plain
    // or shifted code.
    if (shift & SHIFT_CTRL) {
        if (ascii >= 'a' && ascii <= 'z') {
            ascii = static_cast<uint8_t>(ascii - 'a' + 1);
        } else if (ascii >= 'A' && ascii <= 'Z') {
            ascii = static_cast<uint8_t>(ascii - 'A' + 1);
        }
    }
    uint16_t head = ReadLinear16(BDA_KEY_HEAD);
    uint16_t tail = ReadLinear16(BDA_KEY_TAIL);
    uint16_t next = NextKeySlot(tail);
    // One slot stays empty, giving 15 usable keys: filling it would make tail equal head, which
    // reads as an empty buffer.
    if (next == head) {
        return; // buffer full: the key is lost, as on a PC (without the beep)
    }
    WriteLinear8(0x400u + tail, ascii);
    WriteLinear8(0x401u + tail, code);
    WriteLinear16(BDA_KEY_TAIL, next);
}

// Hardware vectors must end with an end of interrupt, even those with no other work, or the
// controller would hold back further interrupts of the same and lower priority.
void HostTrap(CpuState& cpu, uint8_t trap) {
    switch (trap) {
    case 0x08: {
        // The count is joined into 32 bits so the carry crosses the words: 0000FFFFh + 1 stores
        // low word 0 and high word 1.
        uint32_t ticks = static_cast<uint32_t>(ReadLinear16(BDA_TIMER_TICKS)) |
                         static_cast<uint32_t>(ReadLinear16(BDA_TIMER_TICKS + 2)) << 16;
        ticks++;
        WriteLinear16(BDA_TIMER_TICKS, static_cast<uint16_t>(ticks));
        WriteLinear16(BDA_TIMER_TICKS + 2, static_cast<uint16_t>(ticks >> 16));
        PicEndOfInterrupt();
        return;
    }
    case 0x09:
        // The end of interrupt frees the controller's latch for the next byte.
        BiosKeyboardInterrupt(KeyboardDataRead());
        PicEndOfInterrupt();
        return;
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x0E:
    case 0x0F:
        PicEndOfInterrupt();
        return;
    default:
        BiosService(cpu, trap);
        return;
    }
}

// The interrupts whose service reaches beyond the machine: a fault that ends the process, a line
// on the console.
bool ReachesOutside(uint8_t trap) {
    switch (trap) {
    case 0x00:
    case 0x06:
        return true;
    case 0x01:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x10:
    case 0x11:
    case 0x12:
    case 0x15:
    case 0x16:
    case 0x1A:
    case 0x1B:
    case 0x1C:
    case 0x20: // the program's end stops frames run ahead itself
    case 0x21: // and so do the DOS services
    case 0x23:
    case 0x24:
    case 0x28:
    case 0x2F:
    case 0x33:
    case 0x67:
        return false;
    // Unlisted traps print a line in BiosService. A trap given a silent service there needs its
    // own case here, or it is skipped while outside effects are withheld.
    default:
        return true;
    }
}

void BiosService(CpuState& cpu, uint8_t trap) {
    if (ReachesOutside(trap) && !OutsideEffectAllowed()) {
        return;
    }
    switch (trap) {
    case 0x00:
        // FatalError does not return, so these cases need no break and cannot fall into the next.
        FatalError("Divide error at %04X:%04X", FrameCS(cpu), FrameIP(cpu));
    case 0x06:
        FatalError("Invalid opcode at %04X:%04X", FrameCS(cpu), FrameIP(cpu));
    case 0x01:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x1B:
    case 0x1C:
    case 0x23:
    case 0x24:
    case 0x28:
    case 0x2F: // every register stays: AX = 4300h reads back AL = 00h, no XMS driver
        return;
    case 0x10:
        VideoBiosService(cpu);
        return;
    case 0x11:
        cpu.AX = ReadLinear16(BDA_EQUIPMENT);
        return;
    case 0x12:
        cpu.AX = 640;
        return;
    case 0x15:
        cpu.AX = static_cast<uint16_t>(0x8600 | (cpu.AX & 0xFF));
        SetFrameFlag(cpu, FLAG_CF);
        return;
    case 0x16:
        KeyboardBiosService(cpu);
        return;
    case 0x1A:
        TimeBiosService(cpu);
        return;
    case 0x20:
        HaltMachine();
        return;
    case 0x21:
        DosService(cpu);
        return;
    case 0x33:
        cpu.AX = 0;
        return;
    case 0x67:
        // A nonzero AH tells an expanded memory caller that the call failed; AL is kept.
        cpu.AX = static_cast<uint16_t>(0x8000 | (cpu.AX & 0xFF));
        return;
    default:
        std::fprintf(stderr, "int %02xh ax=%04x not handled\n", trap, cpu.AX);
        return;
    }
}

void VideoBiosService(CpuState& cpu) {
    uint8_t al = static_cast<uint8_t>(cpu.AX);
    switch (cpu.AX >> 8) {
    case 0x00:
        // Bit 7 (keep video memory) is ignored: the mode set always clears it.
        VgaSetMode(al & 0x7F);
        // Recorded without bit 7, since AH = 0Fh reads the mode back from here.
        WriteLinear8(BDA_VIDEO_MODE, al & 0x7F);
        return;
    case 0x03:
        cpu.CX = 0;
        cpu.DX = 0;
        return;
    case 0x08:
        // A blank cell: a space (20h) with attribute 07h, light grey on black.
        cpu.AX = 0x0720;
        return;
    case 0x0F:
        cpu.AX = static_cast<uint16_t>(0x5000 | MemReadLinear8(BDA_VIDEO_MODE));
        cpu.BX &= 0x00FF;
        return;
    case 0x10:
        PaletteService(cpu);
        return;
    case 0x12:
        if ((cpu.BX & 0xFF) == 0x10) {
            // BH = 0 means a colour adapter, BL = 3 means 256 KB of video memory. Other BL values
            // leave the registers unchanged.
            cpu.BX = 0x0003;
            cpu.CX = 0x0009;
        }
        return;
    case 0x1A:
        if (al == 0x00) {
            // AL = 1Ah confirms that the call exists; BL = 08h reports a VGA with a colour
            // display.
            cpu.AX = 0x001A;
            cpu.BX = 0x0008;
        }
        return;
    default:
        return;
    }
}
