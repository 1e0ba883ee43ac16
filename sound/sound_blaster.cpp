/*
 * Models the card's DSP as a byte-driven command parser and a playback position worked out from
 * machine time. Writes to 22Ch collect a command and its parameters, then run it against the
 * shared record Sb. A DMA block is stored only as a start, an end and a length. Queries such as
 * SbSampleAt derive the current byte from elapsed ticks and leave Sb alone, so they can be asked
 * for any time. When the time from SbNextEventTime is reached, SbBlockDone must be called to raise
 * the interrupt and chain or stop the transfer.
 */
#include "sound/sound_blaster.h"
#include "state/state_fields.h"

SbDsp Sb;

namespace {

constexpr int SB_IRQ = 7;

void QueueByte(uint8_t value) {
    // A full queue drops what comes after.
    if (Sb.readCount < 16) {
        Sb.readQueue[Sb.readCount++] = value;
    }
}

// Rounds up, so that at blockEnd the last byte has been played in full. At 11025 Hz, 2048 bytes
// take 221,645.06 ticks and give 221,646; rounded down, SbBytesTaken would still report 2047
// there.
uint64_t TicksForBytes(uint64_t bytes) {
    return (bytes * PIT_TICKS_PER_SECOND + Sb.sampleRate - 1) / Sb.sampleRate;
}

void SbStartBlock(uint32_t length, int autoInit) {
    SbBlockStarted(length, autoInit);
    uint64_t now = PitNow();
    Sb.transferActive = 1;
    Sb.autoInit = static_cast<uint8_t>(autoInit);
    Sb.blockLength = length;
    Sb.blockStart = now;
    Sb.blockEnd = now + TicksForBytes(length);
    ClockEventScheduled(Sb.blockEnd);
}

// Commands that RunCommand ignores, such as 16h or 74h, still need their count here: otherwise
// their parameter bytes would be taken for new commands.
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

// Commands that change the card's output level at once (a DMA block that starts is heard from
// its own start time anyway).
bool ChangesLevel(uint8_t command) {
    return command == 0x10 || command == 0xD0 || command == 0xD1 || command == 0xD3;
}

void RunCommand() {
    const uint8_t* p = Sb.params;
    // Called before the switch, while Sb still holds the old level.
    if (ChangesLevel(Sb.command)) {
        AudioSourceChanges();
    }
    switch (Sb.command) {
    case 0x10:
        Sb.dacLevel = p[0];
        break;
    case 0x14:
        // The parameters give the length minus one, low byte first: FFh, 07h is 7FFh + 1 = 2048
        // bytes, and FFh, FFh gives the longest block, 65536.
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
        // The divisor runs from 256 down to 1, so it is never zero. A constant of 165 gives
        // 1000000 / 91 = 10989 Hz.
        Sb.sampleRate = 1000000u / (256u - p[0]);
        break;
    case 0x48:
        Sb.blockSize = static_cast<uint16_t>(p[1] * 256 + p[0]);
        break;
    case 0xD0:
        // blockLength is kept, because D4h needs it to start the block again.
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
            ClockEventScheduled(Sb.blockEnd);
        }
        break;
    case 0xD8:
        QueueByte(Sb.speakerOn ? 0xFF : 0x00);
        break;
    case 0xDA:
        // The running block plays to its end; SbBlockDone then finds the flag clear and stops.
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

// One byte of the command stream. For 14h, FFh, 07h the first byte sets paramsExpected to 2, the
// second is stored, and the third completes the command and runs it. A command without parameters
// runs at once.
void WriteCommandByte(uint8_t value) {
    if (Sb.paramsReceived < Sb.paramsExpected) {
        Sb.params[Sb.paramsReceived++] = value;
        if (Sb.paramsReceived == Sb.paramsExpected) {
            // Back to zero before the command runs, so that the next byte is read as a new
            // command.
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
}

uint32_t SbBytesTaken(uint64_t now) {
    if (!Sb.transferActive || now <= Sb.blockStart) {
        return 0;
    }
    uint64_t played = (now - Sb.blockStart) * Sb.sampleRate / PIT_TICKS_PER_SECOND;
    // Capped at the block's length, for times at or after its end.
    return played < Sb.blockLength ? static_cast<uint32_t>(played) : Sb.blockLength;
}

uint8_t SbPortRead(uint16_t port) {
    switch (port) {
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
        // Reading the status is the acknowledge: it drops the interrupt line as well as the flag.
        // Bit 7 of the result tells whether a byte waits at 22Ah.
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
            // The reset acts only when a 1 is followed by a value with bit 0 clear. It replaces
            // whatever was queued with the single answer AAh and drops a half-collected command.
            Sb.resetArmed = 1;
        } else if (Sb.resetArmed) {
            if (Sb.transferActive) {
                AudioSourceChanges();
            }
            Sb.readQueue[0] = 0xAA;
            Sb.readCount = 1;
            Sb.resetArmed = 0;
            Sb.paramsReceived = 0;
            Sb.paramsExpected = 0;
            Sb.transferActive = 0;
        }
        break;
    case 0x22C:
        WriteCommandByte(value);
        break;
    default:
        break;
    }
}

uint64_t SbNextEventTime() {
    return Sb.transferActive ? Sb.blockEnd : TIME_NONE;
}

void SbBlockDone() {
    SbDmaBlockDone(Sb.blockLength);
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
    if (Sb.transferActive && t >= Sb.blockStart && SbDmaReady() && Sb.speakerOn) {
        uint64_t n = (t - Sb.blockStart) * Sb.sampleRate / PIT_TICKS_PER_SECOND;
        // Past the last byte the output is silence, not a read beyond the block.
        if (n >= Sb.blockLength) {
            return 0;
        }
        // Unsigned bytes are centred on 128: 0 gives -25600 and 255 gives 25400.
        return (SbDmaByte(static_cast<uint32_t>(n)) - 128) * 200;
    }
    if (Sb.dacLevel != 0x80 && Sb.speakerOn) {
        return (Sb.dacLevel - 128) * 160;
    }
    return 0;
}

namespace {

// The first whole tick at or after the exact start of sample n of the running block.
uint64_t SampleStartTick(uint64_t n) {
    // Rounding up matches the rounding down in SbSampleAt. At 11025 Hz sample 1 starts at 108.22
    // ticks: tick 108 still yields sample 0, tick 109 is the first to yield sample 1.
    return Sb.blockStart + (n * PIT_TICKS_PER_SECOND + Sb.sampleRate - 1) / Sb.sampleRate;
}

} // namespace

SbOutputRun SbOutputAt(uint64_t t) {
    SbOutputRun run;
    run.level = SbSampleAt(t);
    run.next = TIME_NONE;
    if (!Sb.transferActive || !SbDmaReady() || !Sb.speakerOn) {
        return run;
    }
    if (t < Sb.blockStart) {
        run.next = Sb.blockStart;
        return run;
    }
    uint64_t n = (t - Sb.blockStart) * Sb.sampleRate / PIT_TICKS_PER_SECOND;
    // rate stays 0 here, which marks the run as having no DMA sample.
    if (n >= Sb.blockLength) {
        return run;
    }
    run.rate = Sb.sampleRate;
    run.sample = static_cast<uint32_t>(n);
    run.blockStart = Sb.blockStart;
    run.since = SampleStartTick(n);
    // The last sample holds until the block ends.
    if (n + 1 < Sb.blockLength) {
        run.next = SampleStartTick(n + 1);
    }
    return run;
}

namespace {

// The rates a time constant gives, 1,000,000 / (256 - constant), and the longest DMA block.
constexpr uint32_t SB_LOWEST_RATE = 1000000 / 256;
constexpr uint32_t SB_HIGHEST_RATE = 1000000;
constexpr uint32_t SB_LONGEST_BLOCK = 65536;

} // namespace

// Keeps a loaded record from indexing outside the queues or dividing by a zero rate.
// paramsReceived needs no upper limit, as WriteCommandByte stores only while it is below
// paramsExpected.
bool SbStateValid(const SbDsp& sb) {
    if (sb.transferActive && (sb.blockLength == 0 || sb.blockLength > SB_LONGEST_BLOCK ||
                              sb.blockEnd <= sb.blockStart)) {
        return false;
    }
    return sb.readCount >= 0 && sb.readCount <= static_cast<int>(sizeof sb.readQueue) &&
           sb.paramsExpected >= 0 && sb.paramsExpected <= static_cast<int>(sizeof sb.params) &&
           sb.paramsReceived >= 0 && sb.sampleRate >= SB_LOWEST_RATE &&
           sb.sampleRate <= SB_HIGHEST_RATE;
}

// Field numbers are never used again for another field (state_fields.h).
void SbStateFields(StateFields& fields, SbDsp& sb) {
    fields.Field(1, sb.resetArmed);
    fields.Field(2, sb.readQueue);
    fields.Field(3, sb.readCount);
    fields.Field(4, sb.command);
    fields.Field(5, sb.params);
    fields.Field(6, sb.paramsExpected);
    fields.Field(7, sb.paramsReceived);
    fields.Field(8, sb.dacLevel, uint8_t{0x80});
    fields.Field(9, sb.sampleRate, uint32_t{11025});
    fields.Field(10, sb.blockSize, uint16_t{0x07FF});
    fields.Field(11, sb.speakerOn);
    fields.Field(12, sb.irqPending);
    fields.Field(13, sb.transferActive);
    fields.Field(14, sb.autoInit);
    fields.Field(15, sb.blockLength);
    fields.Field(16, sb.blockStart);
    fields.Field(17, sb.blockEnd);
}
