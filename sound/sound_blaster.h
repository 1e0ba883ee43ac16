// Sound Blaster 2.0 class card: the DSP. Its 8-bit output comes through DMA channel 1, which the
// machine wires to it.
//
// Base port 220h, interrupt line 7, 8-bit DMA channel 1. Emulated: DSP reset, the command and
// data ports with the commands a game's driver uses (direct DAC, time constant, single-cycle and
// auto-init 8-bit DMA output, pause/continue, speaker, identification and version, forced
// interrupt), the DSP interrupt and its acknowledge, and channel 1 of the DMA controller with its
// page register (a device of its own). Not emulated: DMA input, ADPCM, MIDI, the mixer chip, other
// DMA channels.
//
// Nothing runs on a clock of its own: a DMA block is an interval of machine time (PIT ticks).
// The mixer reads the block's bytes out of guest memory at the times its output samples fall on
// (SbSampleAt). The frame step stops the processor at blockEnd (SbNextEventTime) and ends the
// block there (SbBlockDone), between the mixer's frames before that time and the frame at it,
// so IRQ 7 comes at the exact machine time and the next block is heard from its first frame.
//
//   port   read                                  write
//   226h   FFh                                   reset (1 then 0)
//   228h   OPL status                            OPL register address (the OPL2 chip's)
//   229h   OPL status                            OPL register data (the OPL2 chip's)
//   22Ah   read data (FFh when empty)            -
//   22Ch   write status: 7Fh (always ready)      command / parameter
//   22Eh   read status; acknowledges IRQ 7       -
//
#pragma once

#include <cstdint>

#include "devices/machine_calls.h"

class StateFields;

struct SbDsp {
    uint8_t resetArmed = 0;     // a 1 was written to the reset port
    uint8_t readQueue[16] = {}; // bytes for the read-data port, oldest first
    int readCount = 0;
    uint8_t command = 0; // command byte being collected
    uint8_t params[4] = {};
    int paramsExpected = 0;
    int paramsReceived = 0;
    uint8_t dacLevel = 0x80;     // last direct-DAC byte; 80h is silence
    uint32_t sampleRate = 11025; // Hz, from the time constant
    uint16_t blockSize = 0x07FF; // block length minus one for auto-init output
    uint8_t speakerOn = 0;
    uint8_t irqPending = 0;     // IRQ 7 raised and not yet acknowledged
    uint8_t transferActive = 0; // a DMA output block is running
    uint8_t autoInit = 0;       // the running block restarts when it ends
    uint32_t blockLength = 0;   // bytes in the current block
    uint64_t blockStart = 0;    // PIT time the current block began
    uint64_t blockEnd = 0;      // PIT time the current block ends
};

extern SbDsp Sb;

// Whether a saved record is one the card can run on: queue counts inside their queues, a rate a
// time constant gives, a running block of a length and interval the card can have.
bool SbStateValid(const SbDsp& sb);
// The record's fields in a save state (state_fields.h).
void SbStateFields(StateFields& fields, SbDsp& sb);

// Every game start: DSP state back to idle. The sample rate, block size, block fields and reset
// latch keep their values.
void SbReset();
// Ports 210h-26Fh.
uint8_t SbPortRead(uint16_t port);
void SbPortWrite(uint16_t port, uint8_t value);
// The end of the running block, or TIME_NONE when no transfer runs.
uint64_t SbNextEventTime();
// The running block has reached blockEnd: the DMA channel moves on, IRQ 7, and the next block of
// an auto-init transfer starts or the transfer stops.
void SbBlockDone();
// The card's digital output at machine time t: the DMA byte that t falls on, or the direct DAC
// level, scaled to the mixer's units.
int SbSampleAt(uint64_t t);

// The card's output at machine time t as a run of one level, for a mixer that places every
// change of level at its own time. While a DMA block plays, its sample `sample` is heard, which
// began at the exact time blockStart + sample x 1,193,182 / rate PIT ticks (a fraction of a tick,
// first seen at the whole tick `since`).
struct SbOutputRun {
    int level = 0;       // SbSampleAt(t)
    uint64_t next = 0;   // the first tick after t at which the level may change by itself;
                         // TIME_NONE when only a command or the block's end changes it
    uint32_t rate = 0;   // 0 when no DMA sample is heard; else the block's sample rate
    uint32_t sample = 0; // the sample heard, counted from the block's start
    uint64_t blockStart = 0;
    uint64_t since = 0; // the first whole tick of that sample
};
SbOutputRun SbOutputAt(uint64_t t);
// Bytes of the running block taken by machine time `now` (0 when no transfer runs).
uint32_t SbBytesTaken(uint64_t now);

// What the card asks of its DMA channel, and the block log, are the machine's links
// (devices/machine_links.h).
