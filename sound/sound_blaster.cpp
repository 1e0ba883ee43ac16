#include "sound/sound_blaster.h"

#include <cstdio>
#include <cstdlib>

#include "cpu/cpu.h"
#include "devices/ports.h"
#include "sound/audio_mixer.h"
#include "sound/opl2.h"

SbDsp Sb;
DmaChannel Dma;

namespace {

constexpr int SB_IRQ = 7;
constexpr uint8_t DMA_MODE_AUTO_INIT = 0x10;

// ZUB_SBLOG: 0 not looked up yet, 1 off, 2 on.
int blockLogState = 0;

void QueueByte(uint8_t value) {
    // A full queue drops what comes after.
    if (Sb.readCount < 16) {
        Sb.readQueue[Sb.readCount++] = value;
    }
}

uint64_t TicksForBytes(uint64_t bytes) {
    return (bytes * PIT_TICKS_PER_SECOND + Sb.sampleRate - 1) / Sb.sampleRate;
}

uint32_t DmaLinear(uint32_t address16) {
    return ((static_cast<uint32_t>(Dma.page) << 16) + address16) & 0xFFFFF;
}

void LogBlock(uint32_t length, int autoInit) {
    if (blockLogState == 0) {
        blockLogState = std::getenv("ZUB_SBLOG") != nullptr ? 2 : 1;
    }
    if (blockLogState != 2) {
        return;
    }
    uint32_t linear = DmaLinear(Dma.currentAddress);
    uint32_t sampled = length < 4096 ? length : 4096;
    uint64_t total = 0;
    for (uint32_t i = 0; i < sampled; i++) {
        total += GuestMemory[(linear + i) & 0xFFFFF];
    }
    unsigned avg = sampled ? static_cast<unsigned>(total / sampled) : 0;
    std::fprintf(stderr,
                 "sb block len %u auto %d rate %u dma %05x base %04x count %04x mode %02x mask %d "
                 "avg %u\n",
                 length, autoInit, Sb.sampleRate, linear, Dma.baseAddress, Dma.baseCount, Dma.mode,
                 Dma.masked, avg);
}

void SbStartBlock(uint32_t length, int autoInit) {
    LogBlock(length, autoInit);
    uint64_t now = PitNow();
    Sb.transferActive = 1;
    Sb.autoInit = static_cast<uint8_t>(autoInit);
    Sb.blockLength = length;
    Sb.blockStart = now;
    Sb.blockEnd = now + TicksForBytes(length);
}

int ParamsOf(uint8_t command) {
    switch (command) {
    case 0x10:
    case 0x40:
    case 0xE0:
        return 1;
    case 0x14:
    case 0x16:
    case 0x17:
    case 0x24:
    case 0x48:
    case 0x74:
    case 0x75:
    case 0x76:
    case 0x77:
        return 2;
    default:
        return 0;
    }
}

void RunCommand() {
    const uint8_t* p = Sb.params;
    switch (Sb.command) {
    case 0x10:
        Sb.dacLevel = p[0];
        break;
    case 0x14:
        SbStartBlock(p[1] * 256u + p[0] + 1, 0);
        break;
    case 0x91:
        SbStartBlock(Sb.blockSize + 1u, 0);
        break;
    case 0x1C:
    case 0x90:
        SbStartBlock(Sb.blockSize + 1u, 1);
        break;
    case 0x40:
        Sb.sampleRate = 1000000u / (256u - p[0]);
        break;
    case 0x48:
        Sb.blockSize = static_cast<uint16_t>(p[1] * 256 + p[0]);
        break;
    case 0xD0:
        Sb.transferActive = 0;
        break;
    case 0xD1:
        Sb.speakerOn = 1;
        break;
    case 0xD3:
        Sb.speakerOn = 0;
        break;
    case 0xD4:
        // Continuing starts a whole block from now; what was left of the paused one is lost.
        if (Sb.blockLength != 0) {
            uint64_t now = PitNow();
            Sb.transferActive = 1;
            Sb.blockStart = now;
            Sb.blockEnd = now + Sb.blockLength * PIT_TICKS_PER_SECOND / Sb.sampleRate;
        }
        break;
    case 0xD8:
        QueueByte(Sb.speakerOn ? 0xFF : 0x00);
        break;
    case 0xDA:
        Sb.autoInit = 0;
        break;
    case 0xE0:
        QueueByte(static_cast<uint8_t>(~p[0]));
        break;
    case 0xE1:
        QueueByte(2);
        QueueByte(1);
        break;
    case 0xF2:
        Sb.irqPending = 1;
        PicRaise(SB_IRQ);
        break;
    default:
        break;
    }
}

void WriteCommandByte(uint8_t value) {
    if (Sb.paramsReceived < Sb.paramsExpected) {
        Sb.params[Sb.paramsReceived++] = value;
        if (Sb.paramsReceived == Sb.paramsExpected) {
            Sb.paramsExpected = 0;
            RunCommand();
        }
        return;
    }
    Sb.command = value;
    Sb.paramsReceived = 0;
    Sb.paramsExpected = ParamsOf(value);
    if (Sb.paramsExpected == 0) {
        RunCommand();
    }
}

// Bytes of the running block played by machine time `now`.
uint32_t DmaProgress(uint64_t now) {
    if (!Sb.transferActive || now <= Sb.blockStart) {
        return 0;
    }
    uint64_t played = (now - Sb.blockStart) * Sb.sampleRate / PIT_TICKS_PER_SECOND;
    return played < Sb.blockLength ? static_cast<uint32_t>(played) : Sb.blockLength;
}

uint8_t FlipFlopByte(uint16_t value) {
    uint8_t b = static_cast<uint8_t>(Dma.flipFlop ? value >> 8 : value);
    Dma.flipFlop ^= 1;
    return b;
}

void FlipFlopWrite(uint16_t& reg, uint8_t value) {
    reg = Dma.flipFlop ? static_cast<uint16_t>((reg & 0x00FF) | (value << 8))
                       : static_cast<uint16_t>((reg & 0xFF00) | value);
    Dma.flipFlop ^= 1;
}

} // namespace

void SbReset() {
    Sb.dacLevel = 0x80;
    Sb.readCount = 0;
    Sb.paramsReceived = 0;
    Sb.paramsExpected = 0;
    Sb.command = 0;
    Sb.transferActive = 0;
    Sb.speakerOn = 0;
    Sb.irqPending = 0;
    AudioTimelineReset();
    OplReset();
    oplAddress = 0;
}

uint8_t SbPortRead(uint16_t port) {
    switch (port) {
    case 0x228:
    case 0x229:
        return OplReadStatus(PitNow());
    case 0x22A:
        if (Sb.readCount > 0) {
            uint8_t b = Sb.readQueue[0];
            Sb.readCount--;
            for (int i = 0; i < Sb.readCount; i++) {
                Sb.readQueue[i] = Sb.readQueue[i + 1];
            }
            return b;
        }
        return 0xFF;
    case 0x22C:
        return 0x7F;
    case 0x22E:
        if (Sb.irqPending) {
            Sb.irqPending = 0;
            PicClear(SB_IRQ);
        }
        return Sb.readCount > 0 ? 0xFF : 0x7F;
    default:
        return 0xFF;
    }
}

void SbPortWrite(uint16_t port, uint8_t value) {
    switch (port) {
    case 0x226:
        if (value & 1) {
            Sb.resetArmed = 1;
        } else if (Sb.resetArmed) {
            Sb.readQueue[0] = 0xAA;
            Sb.readCount = 1;
            Sb.resetArmed = 0;
            Sb.paramsReceived = 0;
            Sb.paramsExpected = 0;
            Sb.transferActive = 0;
        }
        break;
    case 0x228:
        oplAddress = value;
        break;
    case 0x229:
        OplWriteRegister(oplAddress, value, PitNow());
        break;
    case 0x22C:
        WriteCommandByte(value);
        break;
    default:
        break;
    }
}

uint8_t DmaPortRead(uint16_t port) {
    switch (port) {
    case 0x02:
        return FlipFlopByte(static_cast<uint16_t>(Dma.currentAddress + DmaProgress(PitNow())));
    case 0x03:
        return FlipFlopByte(static_cast<uint16_t>(Dma.currentCount - DmaProgress(PitNow())));
    case 0x08:
        return Sb.transferActive ? 0x00 : 0x02;
    default:
        return 0xFF;
    }
}

void DmaPortWrite(uint16_t port, uint8_t value) {
    switch (port) {
    case 0x02:
        FlipFlopWrite(Dma.baseAddress, value);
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

uint64_t SbNextEventTime() {
    return Sb.transferActive ? Sb.blockEnd : TIME_NONE;
}

void SbBlockDone() {
    uint32_t pos = static_cast<uint16_t>(Dma.currentAddress - Dma.baseAddress) + Sb.blockLength;
    uint32_t span = Dma.baseCount + 1u;
    if (Dma.mode & DMA_MODE_AUTO_INIT) {
        pos %= span;
    } else if (pos > span) {
        pos = span;
    }
    Dma.currentAddress = static_cast<uint16_t>(Dma.baseAddress + pos);
    Dma.currentCount = static_cast<uint16_t>(Dma.baseCount - pos);
    Sb.irqPending = 1;
    PicRaise(SB_IRQ);
    if (Sb.autoInit) {
        // The next block follows without a gap.
        Sb.blockStart = Sb.blockEnd;
        Sb.blockEnd = Sb.blockStart + TicksForBytes(Sb.blockLength);
    } else {
        Sb.transferActive = 0;
    }
}

int SbSampleAt(uint64_t t) {
    if (Sb.transferActive && t >= Sb.blockStart && Dma.masked == 0 && Sb.speakerOn) {
        uint64_t n = (t - Sb.blockStart) * Sb.sampleRate / PIT_TICKS_PER_SECOND;
        if (n >= Sb.blockLength) {
            return 0;
        }
        uint32_t off =
            static_cast<uint16_t>(Dma.currentAddress - Dma.baseAddress) + static_cast<uint32_t>(n);
        uint32_t span = Dma.baseCount + 1u;
        uint8_t sample = 0x80;
        if (Dma.mode & DMA_MODE_AUTO_INIT) {
            off %= span;
            sample = GuestMemory[DmaLinear((Dma.baseAddress + off) & 0xFFFF)];
        } else if (off < span) {
            sample = GuestMemory[DmaLinear((Dma.baseAddress + off) & 0xFFFF)];
        }
        return (sample - 128) * 200;
    }
    if (Sb.dacLevel != 0x80 && Sb.speakerOn) {
        return (Sb.dacLevel - 128) * 160;
    }
    return 0;
}
