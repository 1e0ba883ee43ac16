// What a generated block's source includes: the processor state, the shared arithmetic, flag
// and string operations, guest memory, the ports and interrupt entry, and the table types.
// Blocks call nothing else, so that an instruction has the same effect whichever path runs it.
#pragma once

#include <cstdint>
#include <cstring>

#include "cpu/alu.h"
#include "cpu/cpu.h"
#include "cpu/run_loop.h"
#include "translated/block_runtime.h"

// A word from a port: the high byte first, from port + 1, then the low byte.
ZUB_ALWAYS_INLINE uint16_t BlockPortInWord(uint16_t port) {
    uint8_t high = PortIn(static_cast<uint16_t>(port + 1));
    uint8_t low = PortIn(port);
    return static_cast<uint16_t>((high << 8) | low);
}

// A word to a port: the low byte to port first, then the high byte to port + 1.
ZUB_ALWAYS_INLINE void BlockPortOutWord(uint16_t port, uint16_t value) {
    PortOut(port, static_cast<uint8_t>(value));
    PortOut(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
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

// The stack, as PushWord and PopWord have it.
ZUB_ALWAYS_INLINE void BlockPush(CpuState& cpu, uint16_t value) {
    const uint16_t sp = static_cast<uint16_t>(cpu.SP - 2);
    cpu.SP = sp;
    BlockWrite16(cpu.SS, sp, value);
}

ZUB_ALWAYS_INLINE uint16_t BlockPop(CpuState& cpu) {
    const uint16_t sp = cpu.SP;
    const uint16_t value = BlockRead16(cpu.SS, sp);
    cpu.SP = static_cast<uint16_t>(sp + 2);
    return value;
}
