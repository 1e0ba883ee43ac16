// What the processor asks of the machine around it, besides the VGA window's memory (declared
// with guest memory in cpu/cpu.h). The processor's files call these; the machine defines each
// in the room that owns it, in a file that includes this header:
//
//   call               defined by
//   PortIn, PortOut    the port map (machine/ports.cpp)
//   HostTrap           the BIOS (dos/bios.cpp)
//   PicPendingVector   the interrupt controller (devices/pic.cpp)
#pragma once

#include <cstdint>

#include "cpu/cpu.h"

// One byte from / to an I/O port.
uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);

// A word from a port: the high byte first, from port + 1, then the low byte. Both engines, the
// interpreter and the translated blocks, go through these, so a device whose two ports depend on
// each other sees the same order from either.
ZUB_ALWAYS_INLINE uint16_t PortInWord(uint16_t port) {
    uint8_t high = PortIn(static_cast<uint16_t>(port + 1));
    uint8_t low = PortIn(port);
    return static_cast<uint16_t>((high << 8) | low);
}

// A word to a port: the low byte to port first, then the high byte to port + 1.
ZUB_ALWAYS_INLINE void PortOutWord(uint16_t port, uint16_t value) {
    PortOut(port, static_cast<uint8_t>(value));
    PortOut(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

// The stub of vector `trap` (F1h nn in segment F000h) has been reached: the BIOS or DOS service
// behind it runs.
void HostTrap(CpuState& cpu, uint8_t trap);

// The vector (08h-0Fh) of the highest-priority deliverable interrupt request, now marked in
// service, or -1 when there is none.
int PicPendingVector();
