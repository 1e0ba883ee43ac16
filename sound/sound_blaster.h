// Sound Blaster 2.0 class card: the DSP and the 8237 DMA channel that feeds it.
//
// Base port 220h, interrupt line 7, 8-bit DMA channel 1. Emulated: DSP reset, the command and
// data ports with the commands a game's driver uses (direct DAC, time constant, single-cycle and
// auto-init 8-bit DMA output, pause/continue, speaker, identification and version, forced
// interrupt), the DSP interrupt and its acknowledge, and channel 1 of the DMA controller with its
// page register. Not emulated: DMA input, ADPCM, MIDI, the mixer chip, other DMA channels.
//
// Nothing runs on a clock of its own: a DMA block is an interval of machine time (PIT ticks).
// The mixer reads the block's bytes out of guest memory at the times its output samples fall on
// (SbSampleAt) and ends the block (SbBlockDone) when it reaches blockEnd; the frame step stops
// the processor there (SbNextEventTime), so IRQ 7 comes at the exact machine time.
//
//   port   read                                  write
//   226h   FFh                                   reset (1 then 0)
//   228h   OPL status                            OPL register address
//   229h   OPL status                            OPL register data
//   22Ah   read data (FFh when empty)            -
//   22Ch   write status: 7Fh (always ready)      command / parameter
//   22Eh   read status; acknowledges IRQ 7       -
//
//   DMA port   read                           write
//   02h        channel 1 address, by flip-flop  base and current address, by flip-flop
//   03h        channel 1 count, by flip-flop    base and current count, by flip-flop
//   08h        status: 02h idle, 00h running    -
//   0Ah        -                                single mask (channel 1 only)
//   0Bh        -                                mode (channel 1 only; bit 4 auto-init)
//   0Ch        -                                clear flip-flop
//   0Dh        -                                master clear
//   0Fh        -                                all-mask register
//   83h        -                                channel 1 page (address bits 16..19)
#pragma once

#include <cstdint>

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

// Channel 1 of the 8237 DMA controller.
struct DmaChannel {
    uint16_t baseAddress = 0;
    uint16_t currentAddress = 0; // where the next block begins
    uint16_t baseCount = 0;      // transfer length minus one
    uint16_t currentCount = 0;
    uint8_t page = 0; // address bits 16..19
    uint8_t mode = 0; // last mode byte for channel 1; bit 4 is auto-init
    uint8_t masked = 1;
    uint8_t flipFlop = 0; // 0: the next 16-bit register access is the low byte
};

extern SbDsp Sb;
extern DmaChannel Dma;

// Every game start: DSP state back to idle, then the audio timeline and the OPL chip. The
// sample rate, block size, block fields, reset latch and DMA registers keep their values.
void SbReset();
// Ports 210h-26Fh.
uint8_t SbPortRead(uint16_t port);
void SbPortWrite(uint16_t port, uint8_t value);
// DMA controller ports 00h-1Fh and page registers 80h-8Fh.
uint8_t DmaPortRead(uint16_t port);
void DmaPortWrite(uint16_t port, uint8_t value);
// The end of the running block, or TIME_NONE when no transfer runs.
uint64_t SbNextEventTime();
// The running block has reached blockEnd: advance the DMA registers, raise IRQ 7, and start
// the next block of an auto-init transfer or stop.
void SbBlockDone();
// The card's digital output at machine time t: the DMA byte that t falls on, or the direct DAC
// level, scaled to the mixer's units.
int SbSampleAt(uint64_t t);
