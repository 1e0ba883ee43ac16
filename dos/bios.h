// The BIOS of the emulated PC, answered by the host.
//
// Every interrupt vector starts out at a four-byte ROM stub F000h:(4 x n) holding F1h n CFh
// 90h; the interpreter turns F1h in the ROM segment into HostTrap(n), and the stub's IRET then
// returns to the caller. Results go back in the registers and, for flags, in the FLAGS word of
// the interrupt frame that the INT pushed.
//
//   trap      service
//   08h       timer tick: 0040:006Ch + 1, end of interrupt (1Ch is not called)
//   09h       keyboard: scan code into the BIOS key buffer, end of interrupt
//   0Ah-0Fh   end of interrupt only
//   00h, 06h  divide error, invalid opcode: internal error, the program ends
//   10h       video (mode set, palette, a few queries)
//   11h, 12h  equipment word, 640 KB
//   15h       every function unsupported (AH = 86h, CF)
//   16h       keyboard buffer (never waits)
//   1Ah       tick count and the host's local date and time
//   20h       terminate
//   21h       DOS
//   33h, 67h  no mouse, no expanded memory
//   others    nothing (a few) or a "not handled" line
#pragma once

#include <cstdint>

#include "cpu/cpu.h"

// Software interrupts: every trap but 08h-0Fh.
void BiosService(CpuState& cpu, uint8_t trap);
// int 10h.
void VideoBiosService(CpuState& cpu);
// The BIOS's handling of one byte read from the keyboard controller.
void BiosKeyboardInterrupt(uint8_t scan);
