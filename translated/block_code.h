// What a generated block's source includes: the processor state, the shared arithmetic, flag
// and string operations, guest memory, the ports and interrupt entry, and the table types.
// Blocks call nothing else, so that an instruction has the same effect whichever path runs it.
#pragma once

#include <cstdint>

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
