/*
 * Keeps the registers of one DMA channel and turns them into guest memory addresses. The guest
 * programs the registers through the ports; the device then fetches bytes with DmaReadByte at
 * offsets from currentAddress, and DmaBlockDone moves address and count on once per block. Until
 * then port reads add the device's progress, so the guest sees the registers move. Address and
 * count share one flip-flop, so an access to either changes which half the next one reaches.
 */
#include "devices/dma.h"

#include <cstdio>

#include "cpu/cpu.h"
#include "devices/machine_calls.h"
#include "state/state_fields.h"

DmaChannel Dma;

namespace {

constexpr uint8_t DMA_MODE_AUTO_INIT = 0x10;

// Masked to 20 bits: page 0x12 with address 0x3456 gives 0x123456, which wraps to 0x23456.
uint32_t Linear(uint32_t address16) {
    return ((static_cast<uint32_t>(Dma.page) << 16) + address16) & 0xFFFFF;
}

uint8_t FlipFlopByte(uint16_t value) {
    uint8_t b = static_cast<uint8_t>(Dma.flipFlop ? value >> 8 : value);
    Dma.flipFlop ^= 1;
    return b;
}

// Replaces one half and keeps the other: 0x1234 becomes 0x1278 after a low byte 0x78, then 0x5678
// after a high byte 0x56.
void FlipFlopWrite(uint16_t& reg, uint8_t value) {
    reg = Dma.flipFlop ? static_cast<uint16_t>((reg & 0x00FF) | (value << 8))
                       : static_cast<uint16_t>((reg & 0xFF00) | value);
    Dma.flipFlop ^= 1;
}

} // namespace

uint8_t DmaPortRead(uint16_t port) {
    switch (port) {
    case 0x02:
        return FlipFlopByte(static_cast<uint16_t>(Dma.currentAddress + DmaDeviceProgress()));
    case 0x03:
        return FlipFlopByte(static_cast<uint16_t>(Dma.currentCount - DmaDeviceProgress()));
    case 0x08:
        return DmaDeviceActive() ? 0x00 : 0x02;
    default:
        return 0xFF;
    }
}

void DmaPortWrite(uint16_t port, uint8_t value) {
    switch (port) {
    case 0x02:
        FlipFlopWrite(Dma.baseAddress, value);
        // Reloaded after each half, so writing either byte also puts the block position back to
        // the start of the buffer.
        Dma.currentAddress = Dma.baseAddress;
        break;
    case 0x03:
        FlipFlopWrite(Dma.baseCount, value);
        Dma.currentCount = Dma.baseCount;
        break;
    case 0x0A:
        if ((value & 3) == 1) {
            Dma.masked = (value >> 2) & 1;
        }
        break;
    case 0x0B:
        if ((value & 3) == 1) {
            Dma.mode = value;
        }
        break;
    case 0x0C:
        Dma.flipFlop = 0;
        break;
    case 0x0D:
        Dma.masked = 1;
        Dma.flipFlop = 0;
        break;
    case 0x0F:
        Dma.masked = (value >> 1) & 1;
        break;
    case 0x83:
        Dma.page = value;
        break;
    default:
        break;
    }
}

uint8_t DmaReadByte(uint32_t offset) {
    // The 16-bit cast keeps the distance right across a 64K wrap: base 0xFFF0 and current 0x0010
    // give 0x20.
    uint32_t off = static_cast<uint16_t>(Dma.currentAddress - Dma.baseAddress) + offset;
    // Computed in 32 bits, so a count of 0xFFFF gives 65,536 and the modulo never divides by zero.
    uint32_t span = Dma.baseCount + 1u;
    if (Dma.mode & DMA_MODE_AUTO_INIT) {
        off %= span;
    } else if (off >= span) {
        return 0x80;
    }
    // The offset wraps within 64K before the page is added, so it never carries into the page.
    return GuestMemory[Linear((Dma.baseAddress + off) & 0xFFFF)];
}

void DmaBlockDone(uint32_t length) {
    uint32_t pos = static_cast<uint16_t>(Dma.currentAddress - Dma.baseAddress) + length;
    uint32_t span = Dma.baseCount + 1u;
    if (Dma.mode & DMA_MODE_AUTO_INIT) {
        pos %= span;
    } else if (pos > span) {
        // With baseCount 99, a finished 100-byte transfer stops at 100 and leaves currentCount at
        // 0xFFFF; auto-init would return to 0 and 99.
        pos = span;
    }
    Dma.currentAddress = static_cast<uint16_t>(Dma.baseAddress + pos);
    Dma.currentCount = static_cast<uint16_t>(Dma.baseCount - pos);
}

uint32_t DmaCurrentLinear() {
    return Linear(Dma.currentAddress);
}

void DmaLogBlockStart(uint32_t length, int autoInit, uint32_t sampleRate) {
    uint32_t linear = DmaCurrentLinear();
    uint32_t sampled = length < 4096 ? length : 4096;
    uint64_t total = 0;
    for (uint32_t i = 0; i < sampled; i++) {
        total += GuestMemory[(linear + i) & 0xFFFFF];
    }
    unsigned avg = sampled ? static_cast<unsigned>(total / sampled) : 0;
    std::fprintf(stderr,
                 "sb block len %u auto %d rate %u dma %05x base %04x count %04x mode %02x mask %d "
                 "avg %u\n",
                 length, autoInit, sampleRate, linear, Dma.baseAddress, Dma.baseCount, Dma.mode,
                 Dma.masked, avg);
}

// Field numbers are never used again for another field (state_fields.h).
void DmaStateFields(StateFields& fields, DmaChannel& dma) {
    fields.Field(1, dma.baseAddress);
    fields.Field(2, dma.currentAddress);
    fields.Field(3, dma.baseCount);
    fields.Field(4, dma.currentCount);
    fields.Field(5, dma.page);
    fields.Field(6, dma.mode);
    fields.Field(7, dma.masked, uint8_t{1});
    fields.Field(8, dma.flipFlop);
}
