// Channel 1 of the 8237 DMA controller, the channel the Sound Blaster's 8-bit output uses.
//
//   port   read                             write
//   02h    channel 1 address, by flip-flop  base and current address, by flip-flop
//   03h    channel 1 count, by flip-flop    base and current count, by flip-flop
//   08h    status: 02h idle, 00h running    -
//   0Ah    -                                single mask (channel 1 only)
//   0Bh    -                                mode (channel 1 only; bit 4 auto-init)
//   0Ch    -                                clear flip-flop
//   0Dh    -                                master clear
//   0Fh    -                                all-mask register
//   83h    -                                channel 1 page (address bits 16..19)
//
// No transfer moves bytes on its own: the device on the channel reads them at the times its
// output falls on, and the address and count registers move on a whole block at a time. Reads
// of the address and count in between add what the device has taken of the running block.
#pragma once

#include <cstdint>

class StateFields;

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

extern DmaChannel Dma;

// The record's fields in a save state (state_fields.h).
void DmaStateFields(StateFields& fields, DmaChannel& dma);

// DMA controller ports 00h-1Fh and page registers 80h-8Fh.
uint8_t DmaPortRead(uint16_t port);
void DmaPortWrite(uint16_t port, uint8_t value);
// The byte `offset` bytes into the current block: wrapping round the buffer in auto-init mode,
// 80h (silence) past the end of a single-cycle transfer.
uint8_t DmaReadByte(uint32_t offset);
// A block of `length` bytes is done: the address and count move on (round the buffer in
// auto-init mode, up to the end otherwise).
void DmaBlockDone(uint32_t length);
// The linear address of the current block.
uint32_t DmaCurrentLinear();
// Prints the block log line for a block the device starts (ZUB_SBLOG): its length, mode and
// rate, the channel's registers and the average of its first 4,096 bytes in guest memory.
void DmaLogBlockStart(uint32_t length, int autoInit, uint32_t sampleRate);

// What the channel asks of the device on it is one of the machine's links
// (devices/machine_links.h).
