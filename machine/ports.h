// The I/O port map: every IN and OUT of the processor arrives here one byte at a time and is
// routed by port to the device that owns it.
//
//   ports               device
//   00h-1Fh, 80h-8Fh    DMA controller and page registers
//   20h, 21h            interrupt controller
//   40h-42h, 43h (OUT)  interval timer
//   60h, 64h (IN)       keyboard controller (writes are ignored: no controller commands)
//   61h                 system control (speaker gate, refresh toggle, channel 2 output)
//   201h (IN)           game port (writes are ignored)
//   210h-26Fh           Sound Blaster (228h/229h reach the OPL2 chip)
//   388h, 389h          OPL2 status / address and data
//   3B0h-3DFh           VGA
//   3F2h (OUT)          floppy controller: ignored
//   anything else       unknown: reads FFh, writes ignored, logged with ZUB_PORTLOG
#pragma once

// PortIn and PortOut, the processor's calls that arrive here, are declared with the processor's
// other calls into the machine.
#include "cpu/machine_bus.h"
