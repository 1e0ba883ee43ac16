// What a generated block's source includes: the processor state, the shared arithmetic, flag
// and string operations, guest memory, the ports and interrupt entry, and the table types.
// Blocks call nothing else, so that an instruction has the same effect whichever path runs it.
#pragma once

#include <cstdint>
#include <cstring>

#include "cpu/alu.h"
#include "cpu/cpu.h"
#include "cpu/machine_bus.h"
#include "cpu/run_loop.h"
#include "translated/block_runtime.h"

// Word ports as blocks reach them: the one byte order of cpu/machine_bus.h, under the names
// the generated code calls.
ZUB_ALWAYS_INLINE uint16_t BlockPortInWord(uint16_t port) {
    return PortInWord(port);
}

ZUB_ALWAYS_INLINE void BlockPortOutWord(uint16_t port, uint16_t value) {
    PortOutWord(port, value);
}

// Guest memory as blocks reach it: conventional RAM inline, in one access for a word that lies
// wholly inside it, and every other address through the shared byte rules out of line (the
// VGA window, the ROM, a word that wraps at the end of its segment), so that each access in a
// block stays a compare and a move.
ZUB_NOINLINE inline uint8_t BlockReadFar8(uint16_t segment, uint16_t offset) {
    return MemRead8(segment, offset);
}

ZUB_NOINLINE inline uint16_t BlockReadFar16(uint16_t segment, uint16_t offset) {
    return MemRead16(segment, offset);
}

ZUB_NOINLINE inline void BlockWriteFar8(uint16_t segment, uint16_t offset, uint8_t value) {
    MemWrite8(segment, offset, value);
}

ZUB_NOINLINE inline void BlockWriteFar16(uint16_t segment, uint16_t offset, uint16_t value) {
    MemWrite16(segment, offset, value);
}

ZUB_ALWAYS_INLINE uint8_t BlockRead8(uint16_t segment, uint16_t offset) {
    const uint32_t linear = static_cast<uint32_t>(segment) * 16 + offset;
    if (linear < VGA_WINDOW_BASE) [[likely]] {
        return GuestMemory[linear];
    }
    return BlockReadFar8(segment, offset);
}

ZUB_ALWAYS_INLINE uint16_t BlockRead16(uint16_t segment, uint16_t offset) {
    const uint32_t linear = static_cast<uint32_t>(segment) * 16 + offset;
    if (linear < VGA_WINDOW_BASE - 1 && offset != 0xFFFF) [[likely]] {
        uint16_t value;
        std::memcpy(&value, GuestMemory + linear, sizeof value);
        return value;
    }
    return BlockReadFar16(segment, offset);
}

ZUB_ALWAYS_INLINE void BlockWrite8(uint16_t segment, uint16_t offset, uint8_t value) {
    const uint32_t linear = static_cast<uint32_t>(segment) * 16 + offset;
    if (linear < VGA_WINDOW_BASE) [[likely]] {
        GuestMemory[linear] = value;
        return;
    }
    BlockWriteFar8(segment, offset, value);
}

ZUB_ALWAYS_INLINE void BlockWrite16(uint16_t segment, uint16_t offset, uint16_t value) {
    const uint32_t linear = static_cast<uint32_t>(segment) * 16 + offset;
    if (linear < VGA_WINDOW_BASE - 1 && offset != 0xFFFF) [[likely]] {
        std::memcpy(GuestMemory + linear, &value, sizeof value);
        return;
    }
    BlockWriteFar16(segment, offset, value);
}

// The stack, as PushWord and PopWord have it, on the block's own copies of SS and SP.
ZUB_ALWAYS_INLINE void BlockPush(uint16_t ss, uint16_t& sp, uint16_t value) {
    sp = static_cast<uint16_t>(sp - 2);
    BlockWrite16(ss, sp, value);
}

ZUB_ALWAYS_INLINE uint16_t BlockPop(uint16_t ss, uint16_t& sp) {
    const uint16_t value = BlockRead16(ss, sp);
    sp = static_cast<uint16_t>(sp + 2);
    return value;
}

// A byte register written into its word: the low byte (AL, CL, DL, BL) or the high one.
ZUB_ALWAYS_INLINE uint16_t BlockWithLow(uint16_t word, uint32_t value) {
    return static_cast<uint16_t>((word & 0xFF00) | (value & 0xFF));
}

ZUB_ALWAYS_INLINE uint16_t BlockWithHigh(uint16_t word, uint32_t value) {
    return static_cast<uint16_t>((word & 0x00FF) | ((value & 0xFF) << 8));
}

// Generated code keeps each arithmetic flag in a variable of its own, as its bit of FLAGS (0 or
// the bit), and works out only the flags that something can see: a later instruction, or the
// FLAGS that the code leaves behind when it returns. These are the rules of Alu, IncDec and
// ShiftBits (cpu/alu.h) one flag at a time; the lock-step test holds them to the interpreter.
//
// r is a result: the zero flag needs it masked to the operand size, the sign and parity flags
// look at their bits only. carries is a ^ b ^ (a + b + carry) or a ^ b ^ (a - b - borrow) in 32
// bits, whose bit n is the carry or borrow into bit n; for operands within the operand size, the
// unmasked sum or difference has the same bit above the top one.
ZUB_ALWAYS_INLINE uint32_t BlockZeroFlag(uint32_t r) {
    return r == 0 ? FLAG_ZF : 0;
}

ZUB_ALWAYS_INLINE uint32_t BlockSignFlag(uint32_t r, int isWord) {
    return (isWord ? r >> 8 : r) & FLAG_SF;
}

ZUB_ALWAYS_INLINE uint32_t BlockParityFlag(uint32_t r) {
    return ResultFlagsByte[r & 0xFF] & FLAG_PF;
}

ZUB_ALWAYS_INLINE uint32_t BlockCarryFlag(uint32_t carries, int isWord) {
    return (carries >> (isWord ? 16 : 8)) & FLAG_CF;
}

ZUB_ALWAYS_INLINE uint32_t BlockAuxFlag(uint32_t carries) {
    return carries & FLAG_AF;
}

// Overflow: the carry into the top bit differs from the carry out of it.
ZUB_ALWAYS_INLINE uint32_t BlockOverflowFlag(uint32_t carries, int isWord) {
    const int top = isWord ? 15 : 7;
    return (((carries >> top) ^ (carries >> (top + 1))) & 1) << 11;
}

// INC and DEC: v before, r after.
ZUB_ALWAYS_INLINE uint32_t BlockIncDecOverflowFlag(uint32_t v, uint32_t r, int isDec, int isWord) {
    return (isDec ? v : r) == (isWord ? 0x8000u : 0x80u) ? FLAG_OF : 0;
}

// SHL (kind 4), SHR (5) and SAR (7) of v by a count of 1 to 31, r the result.
ZUB_ALWAYS_INLINE uint32_t BlockShiftCarryFlag(int kind, uint32_t v, uint32_t count, int isWord) {
    const uint32_t width = isWord ? 16 : 8;
    if (kind == 5) {
        return (v >> (count - 1)) & 1;
    }
    if (kind == 7) {
        const int32_t sv = isWord ? static_cast<int16_t>(v) : static_cast<int8_t>(v);
        return static_cast<uint32_t>(sv >> ((count < width ? count : width) - 1)) & 1;
    }
    return count <= width ? (v >> (width - count)) & 1 : 0;
}

ZUB_ALWAYS_INLINE uint32_t BlockShiftOverflowFlag(int kind, uint32_t v, uint32_t r, uint32_t count,
                                                  int isWord) {
    const int top = isWord ? 15 : 7;
    if (kind == 5) {
        return count == 1 ? ((v >> top) & 1) << 11 : 0;
    }
    if (kind == 7) {
        return 0;
    }
    return ((BlockShiftCarryFlag(kind, v, count, isWord) ^ (r >> top)) & 1) << 11;
}

// FLAGS from the flag variables (fl holds the bits that are not arithmetic flags), and back.
ZUB_ALWAYS_INLINE uint16_t BlockPackFlags(uint32_t fl, uint32_t cf, uint32_t pf, uint32_t af,
                                          uint32_t zf, uint32_t sf, uint32_t of) {
    return static_cast<uint16_t>(fl | cf | pf | af | zf | sf | of);
}

ZUB_ALWAYS_INLINE void BlockUnpackFlags(uint32_t flags, uint32_t& fl, uint32_t& cf, uint32_t& pf,
                                        uint32_t& af, uint32_t& zf, uint32_t& sf, uint32_t& of) {
    fl = flags & ~static_cast<uint32_t>(FLAG_CF | FLAG_PF | FLAG_AF | FLAG_ZF | FLAG_SF | FLAG_OF);
    cf = flags & FLAG_CF;
    pf = flags & FLAG_PF;
    af = flags & FLAG_AF;
    zf = flags & FLAG_ZF;
    sf = flags & FLAG_SF;
    of = flags & FLAG_OF;
}

// Where a chain leaves for the dispatcher: IP, stored on the way out, where it is written. (The
// compiler would otherwise merge the exits' stores into one and work out the value on the hot
// path, ahead of the test that chooses the exit.)
ZUB_ALWAYS_INLINE void BlockLeaveAt(CpuState& cpu, uint16_t ip) {
    *static_cast<volatile uint16_t*>(&cpu.IP) = ip;
}

// Whether a hook is registered at some code segment's offset: generated code does not go on
// into a block there, but returns, so that the dispatcher runs the hook first.
ZUB_ALWAYS_INLINE int BlockHookedAt(uint16_t offset) {
    return (Hooks.bitmap[offset >> 3] >> (offset & 7)) & 1;
}
