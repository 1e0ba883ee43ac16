/*
 * Routes byte-wide port accesses to their devices and holds the interrupt controller, timer and
 * speaker state behind some of them. Device time comes from PitNow, which converts Cpu.cycles to
 * PIT ticks; timer counts are computed from it when read. PitTimerEvent raises IRQ 0 through
 * PicRaise, PicPendingVector turns the request into a vector and marks it in service, and an end
 * of interrupt on port 20h frees the level. Code that can make a request deliverable sets
 * Cpu.irqCheck, and finishing level 1 also notifies the keyboard.
 */
#include "devices/ports.h"

#include <cstdio>

#include "cpu/cpu.h"
#include "devices/keyboard.h"
#include "devices/vga.h"
#include "sound/opl2.h"
#include "sound/sound_blaster.h"

PicState Pic;
PitState Pit;
SpeakerState Speaker;
uint64_t nextTimerTick = TIME_NONE;
uint8_t systemControl = 0;
int portLog = 0;

namespace {

// The refresh request bit of port 61h toggles every 18 PIT ticks (about 15 us).
constexpr uint64_t REFRESH_TOGGLE_PIT_TICKS = 18;

uint32_t SpeakerPeriod() {
    uint32_t reload = Pit.channels[2].reload;
    // Only the low 16 bits are tested, so an unloaded channel and a reload of 65,536 take the same
    // branch.
    return (reload & 0xFFFF) == 0 ? 65536 : reload;
}

uint8_t UnknownPortIn(uint16_t port) {
    if (portLog) {
        std::fprintf(stderr, "in %04x at %04x:%04x\n", port, Cpu.startCS, Cpu.startIP);
    }
    return 0xFF;
}

void UnknownPortOut(uint16_t port, uint8_t value) {
    if (portLog) {
        std::fprintf(stderr, "out %04x,%02x at %04x:%04x\n", port, value, Cpu.startCS, Cpu.startIP);
    }
}

// A level's in-service bit is gone: the keyboard may offer its next byte, and a request that
// the bit blocked may now be delivered.
void PicLevelDone(int level) {
    if (level == 1) {
        KeyboardEndOfInterrupt();
    }
    Cpu.irqCheck = 1;
}

void PicCommandWrite(uint8_t value) {
    if (value & 0x10) {
        // ICW1: the vector base and cascade set-up that follow are swallowed.
        Pic.initStep = 1;
        Pic.imr = 0;
        Pic.isr = 0;
    } else if ((value & 0x18) == 0x08) {
        // Both low bits must be set to select isr: 0Bh selects it, while 0Ah and 08h go back to
        // irr.
        Pic.readIsr = (value & 0x03) == 0x03;
    } else if ((value & 0xE0) == 0x20) {
        PicEndOfInterrupt();
    } else if ((value & 0xE0) == 0x60) {
        // A specific end of interrupt names its level in the low three bits, so 61h ends level 1
        // even if level 0 is also in service.
        int level = value & 0x07;
        Pic.isr = static_cast<uint8_t>(Pic.isr & ~(1u << level));
        PicLevelDone(level);
    }
}

void PicMaskWrite(uint8_t value) {
    if (Pic.initStep != 0) {
        // ICW1 leaves initStep at 1; the next three bytes take it to 2, 3 and 0, and none of them
        // reaches imr.
        Pic.initStep++;
        if (Pic.initStep > 3) {
            Pic.initStep = 0;
        }
        return;
    }
    Pic.imr = value;
    // Clearing a mask bit can free a request already waiting in irr, so the run loop has to look
    // again.
    Cpu.irqCheck = 1;
}

void PitControlWrite(uint8_t value) {
    int channel = value >> 6;
    if (channel == 3) {
        return; // read-back command
    }
    PitChannel& ch = Pit.channels[channel];
    // Access bits of 0 make this a latch command: the count is captured for later reads, while the
    // access mode, counter mode and toggles stay as they were.
    if ((value & 0x30) == 0) {
        ch.latchValue = PitReadCount(channel);
        ch.latched = 1;
        return;
    }
    ch.access = (value >> 4) & 3;
    ch.mode = (value >> 1) & 7;
    if (ch.mode >= 6) {
        ch.mode &= 3;
    }
    // A new control word starts the byte sequence afresh, so a low byte written earlier is not
    // paired with the next write.
    ch.writeToggle = 0;
    ch.readToggle = 0;
}

void PitCounterWrite(int channel, uint8_t value) {
    PitChannel& ch = Pit.channels[channel];
    if (ch.access == 1) {
        PitLoadCount(channel, value);
    } else if (ch.access == 2) {
        // High-byte access leaves the low byte 0: 12h loads 1200h, and 00h loads 0, which
        // PitLoadCount turns into 65,536.
        PitLoadCount(channel, static_cast<uint32_t>(value) * 256);
    } else if (ch.writeToggle == 0) {
        // The first byte is only held; the channel goes on with its old count until the high byte
        // arrives.
        ch.lowByte = value;
        ch.writeToggle = 1;
    } else {
        ch.writeToggle = 0;
        PitLoadCount(channel, static_cast<uint32_t>(value) * 256 + ch.lowByte);
    }
}

uint8_t PitCounterRead(int channel) {
    PitChannel& ch = Pit.channels[channel];
    // A latched value takes precedence over the running count until it has been read out in full.
    uint16_t value = ch.latched ? ch.latchValue : PitReadCount(channel);
    if (ch.access == 1) {
        ch.latched = 0;
        return static_cast<uint8_t>(value);
    }
    if (ch.access == 2) {
        ch.latched = 0;
        return static_cast<uint8_t>(value >> 8);
    }
    if (ch.readToggle == 0) {
        ch.readToggle = 1;
        return static_cast<uint8_t>(value);
    }
    ch.readToggle = 0;
    ch.latched = 0;
    return static_cast<uint8_t>(value >> 8);
}

void SystemControlWrite(uint8_t value) {
    systemControl = value;
    Speaker.gate = (value & 0x03) == 0x03;
    Speaker.period = SpeakerPeriod();
}

uint8_t SystemControlRead() {
    uint64_t now = PitNow();
    uint8_t value = systemControl & 0x0F;
    if ((now / REFRESH_TOGGLE_PIT_TICKS) & 1) {
        value |= 0x10;
    }
    const PitChannel& ch = Pit.channels[2];
    // An unloaded channel has reload 0; testing that first keeps the modulo from dividing by zero.
    if (ch.reload != 0 && (now - ch.start) % ch.reload < ch.reload / 2) {
        value |= 0x20;
    }
    return value;
}

} // namespace

uint64_t PitNow() {
    uint64_t cycles = Cpu.cycles;
    // Whole seconds and the remainder are converted separately because cycles *
    // PIT_TICKS_PER_SECOND would overflow 64 bits after about 1.5e13 cycles. The split loses no
    // precision: whole seconds convert exactly, and only the remainder is rounded down.
    return (cycles / CPU_CYCLES_PER_SECOND) * PIT_TICKS_PER_SECOND +
           ((cycles % CPU_CYCLES_PER_SECOND) * PIT_TICKS_PER_SECOND) / CPU_CYCLES_PER_SECOND;
}

void PortsPowerOn() {
    Pic = PicState{};
    Pit = PitState{};
    Speaker = SpeakerState{};
    nextTimerTick = TIME_NONE;
    systemControl = 0;
    portLog = 0;
}

void PitStartChannel0() {
    PitChannel& ch = Pit.channels[0];
    ch.reload = 65536;
    ch.mode = 3;
    ch.access = 3;
    ch.start = PitNow();
    nextTimerTick = ch.start + 65536;
}

void PicRaise(int irq) {
    Pic.irr = static_cast<uint8_t>(Pic.irr | (1u << irq));
    Cpu.irqCheck = 1;
}

void PicClear(int irq) {
    Pic.irr = static_cast<uint8_t>(Pic.irr & ~(1u << irq));
}

int PicPendingVector() {
    for (int level = 0; level < 8; level++) {
        uint8_t bit = static_cast<uint8_t>(1u << level);
        if (Pic.isr & bit) {
            return -1;
        }
        // A masked request is passed over but stays in irr, so it can be delivered once its mask
        // bit is cleared.
        if ((Pic.irr & bit) && !(Pic.imr & bit)) {
            Pic.isr |= bit;
            Pic.irr = static_cast<uint8_t>(Pic.irr & ~bit);
            return 0x08 + level;
        }
    }
    return -1;
}

void PicEndOfInterrupt() {
    for (int level = 0; level < 8; level++) {
        uint8_t bit = static_cast<uint8_t>(1u << level);
        // The lowest set bit is the highest-priority level, and one command ends one level: isr
        // 42h becomes 40h, leaving level 6 in service.
        if (Pic.isr & bit) {
            Pic.isr = static_cast<uint8_t>(Pic.isr & ~bit);
            if (level == 1) {
                KeyboardEndOfInterrupt();
            }
            break;
        }
    }
    Cpu.irqCheck = 1;
}

void PitLoadCount(int channel, uint32_t value) {
    PitChannel& ch = Pit.channels[channel];
    ch.reload = value == 0 ? 65536 : value;
    // Loading restarts the count at full value, so start and reload must change together; the
    // elapsed time is measured from here.
    ch.start = PitNow();
    if (channel == 0) {
        nextTimerTick = ch.start + ch.reload;
    } else if (channel == 2) {
        Speaker.gate = (systemControl & 0x03) == 0x03;
        Speaker.period = SpeakerPeriod();
    }
}

uint16_t PitReadCount(int channel) {
    const PitChannel& ch = Pit.channels[channel];
    uint64_t elapsed = PitNow() - ch.start;
    // Mode 0 counts down once and does not reload, so it is handled before the modulo used for the
    // repeating modes.
    if (ch.mode == 0) {
        uint64_t count = ch.reload - elapsed;
        if (elapsed >= ch.reload) {
            // After running out the counter wraps through FFFFh rather than reloading.
            count += 65535;
        }
        return static_cast<uint16_t>(count);
    }
    if (ch.reload == 0) {
        return 0; // never loaded: nothing is counting
    }
    // The result runs from reload down to 1; a full 65,536 is cut to 0 by the 16-bit cast.
    return static_cast<uint16_t>(ch.reload - elapsed % ch.reload);
}

void PitTimerEvent() {
    PicRaise(0);
    const PitChannel& ch = Pit.channels[0];
    // Mode 0 gives a single interrupt; TIME_NONE leaves no further tick until channel 0 is loaded
    // again.
    if (ch.mode == 0) {
        nextTimerTick = TIME_NONE;
        return;
    }
    // Adding to the old deadline instead of to now keeps a late call from shifting the following
    // ticks; now is used only when the new deadline has passed too.
    nextTimerTick += ch.reload;
    uint64_t now = PitNow();
    if (nextTimerTick <= now) {
        nextTimerTick = now + ch.reload;
    }
}

uint8_t PortIn(uint16_t port) {
    // The device ranges are tested before the switch, so a case inside one of them would never be
    // reached. The game port at 201h lies just below the Sound Blaster range, and 388h and 389h
    // lie below the VGA range.
    if (port >= 0x3B0 && port <= 0x3DF) {
        return VgaPortIn(port);
    }
    if (port >= 0x210 && port <= 0x26F) {
        return SbPortRead(port);
    }
    if (port <= 0x1F || (port >= 0x80 && port <= 0x8F)) {
        return DmaPortRead(port);
    }
    switch (port) {
    case 0x20:
        return Pic.readIsr ? Pic.isr : Pic.irr;
    case 0x21:
        return Pic.imr;
    case 0x40:
    case 0x41:
    case 0x42:
        return PitCounterRead(port - 0x40);
    case 0x60:
        return KeyboardDataRead();
    case 0x61:
        return SystemControlRead();
    case 0x64:
        return KeyboardStatusRead();
    case 0x201:
        return 0xF0; // no joystick: axes 0, buttons released
    case 0x388:
    case 0x389:
        return AdlibPortRead(port);
    default:
        return UnknownPortIn(port);
    }
}

void PortOut(uint16_t port, uint8_t value) {
    if (port >= 0x3B0 && port <= 0x3DF) {
        VgaPortOut(port, value);
        return;
    }
    if (port >= 0x210 && port <= 0x26F) {
        SbPortWrite(port, value);
        return;
    }
    if (port <= 0x1F || (port >= 0x80 && port <= 0x8F)) {
        DmaPortWrite(port, value);
        return;
    }
    switch (port) {
    case 0x20:
        PicCommandWrite(value);
        return;
    case 0x21:
        PicMaskWrite(value);
        return;
    case 0x40:
    case 0x41:
    case 0x42:
        PitCounterWrite(port - 0x40, value);
        return;
    case 0x43:
        PitControlWrite(value);
        return;
    case 0x61:
        SystemControlWrite(value);
        return;
    // These writes are known and dropped, which keeps them out of the log that the default case
    // feeds.
    case 0x60:
    case 0x64:
    case 0x201:
    case 0x3F2:
        return;
    case 0x388:
    case 0x389:
        AdlibPortWrite(port, value);
        return;
    default:
        UnknownPortOut(port, value);
        return;
    }
}
