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

// The stub of vector `trap` (F1h nn in segment F000h) has been reached: the BIOS or DOS service
// behind it runs.
void HostTrap(CpuState& cpu, uint8_t trap);

// The vector (08h-0Fh) of the highest-priority deliverable interrupt request, now marked in
// service, or -1 when there is none.
int PicPendingVector();
