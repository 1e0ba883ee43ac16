/*
 * Models three timer channels by a reload value and the PIT time of the last load; counts are
 * worked out from PitNow when read, so nothing is stepped. A control word sets how data bytes are
 * put together, and a complete count goes to PitLoadCount, which schedules channel 0's next tick
 * or refreshes the speaker from channel 2. PitTimerEvent then raises IRQ 0 and moves nextTimerTick
 * on.
 */
#include "devices/pit.h"
#include "state/state_fields.h"

PitState Pit;
SpeakerState Speaker;

namespace {

// The refresh request bit of port 61h toggles every 18 PIT ticks (about 15 us).
constexpr uint64_t REFRESH_TOGGLE_PIT_TICKS = 18;

uint32_t SpeakerPeriod() {
    uint32_t reload = Pit.channels[2].reload;
    // Both a full count of 65,536 and a channel never loaded (0) give 65,536, so the period is
    // never 0.
    return (reload & 0xFFFF) == 0 ? 65536 : reload;
}

void ControlWrite(uint8_t value) {
    int channel = value >> 6;
    if (channel == 3) {
        return; // read-back command
    }
    PitChannel& ch = Pit.channels[channel];
    // Access bits of 0 mean latch: the count is captured for later reads while the channel runs on
    // with its mode and toggles unchanged.
    if ((value & 0x30) == 0) {
        ch.latchValue = PitReadCount(channel);
        ch.latched = 1;
        return;
    }
    // For example, 36h selects channel 0, access 3 (low then high byte) and mode 3.
    ch.access = (value >> 4) & 3;
    ch.mode = (value >> 1) & 7;
    if (ch.mode >= 6) {
        // Modes 6 and 7 are aliases of 2 and 3.
        ch.mode &= 3;
    }
    ch.writeToggle = 0;
    ch.readToggle = 0;
}

void CounterWrite(int channel, uint8_t value) {
    PitChannel& ch = Pit.channels[channel];
    if (ch.access == 1) {
        PitLoadCount(channel, value);
    } else if (ch.access == 2) {
        PitLoadCount(channel, static_cast<uint32_t>(value) * 256);
    } else if (ch.writeToggle == 0) {
        // The low byte only waits here; the old count keeps running until the high byte comes. A9h
        // then 04h loads 04A9h, or 1,193 ticks.
        ch.lowByte = value;
        ch.writeToggle = 1;
    } else {
        ch.writeToggle = 0;
        PitLoadCount(channel, static_cast<uint32_t>(value) * 256 + ch.lowByte);
    }
}

uint8_t CounterRead(int channel) {
    PitChannel& ch = Pit.channels[channel];
    uint16_t value = ch.latched ? ch.latchValue : PitReadCount(channel);
    if (ch.access == 1) {
        ch.latched = 0;
        return static_cast<uint8_t>(value);
    }
    if (ch.access == 2) {
        ch.latched = 0;
        return static_cast<uint8_t>(value >> 8);
    }
    // The latch outlives the low-byte read, so that both halves come from the same captured count;
    // the high byte releases it.
    if (ch.readToggle == 0) {
        ch.readToggle = 1;
        return static_cast<uint8_t>(value);
    }
    ch.readToggle = 0;
    ch.latched = 0;
    return static_cast<uint8_t>(value >> 8);
}

// The speaker as port 61h and channel 2 now have it; the mixer hears a change from its time.
void SpeakerUpdate() {
    const int gate = (Pit.systemControl & 0x03) == 0x03;
    const uint32_t period = SpeakerPeriod();
    if (gate != Speaker.gate || period != Speaker.period) {
        // This must come before the new values are stored, since the mixer still has to take in
        // the time up to now with the old ones.
        AudioSourceChanges();
        Speaker.gate = gate;
        Speaker.period = period;
    }
}

void SystemControlWrite(uint8_t value) {
    Pit.systemControl = value;
    SpeakerUpdate();
}

uint8_t SystemControlRead() {
    uint64_t now = PitNow();
    uint8_t value = Pit.systemControl & 0x0F;
    if ((now / REFRESH_TOGGLE_PIT_TICKS) & 1) {
        value |= 0x10;
    }
    const PitChannel& ch = Pit.channels[2];
    // Channel 2's output is taken as high in the first half of each period: with reload 1,000, for
    // ticks 0 to 499. The test for 0 also guards the division.
    if (ch.reload != 0 && (now - ch.start) % ch.reload < ch.reload / 2) {
        value |= 0x20;
    }
    return value;
}

} // namespace

void PitPowerOn() {
    Pit = PitState{};
    Speaker = SpeakerState{};
}

void PitRestart() {
    // The clock must already have begun again when this runs: a start time later than PitNow would
    // make the unsigned elapsed times wrap.
    uint64_t now = PitNow();
    for (PitChannel& ch : Pit.channels) {
        ch.start = now;
    }
    PitChannel& ch = Pit.channels[0];
    ch.reload = 65536;
    ch.mode = 3;
    ch.access = 3;
    ch.writeToggle = 0;
    ch.readToggle = 0;
    Pit.nextTimerTick = now + ch.reload;
}

void PitLoadCount(int channel, uint32_t value) {
    PitChannel& ch = Pit.channels[channel];
    // With 0 turned into 65,536, a reload of 0 is left to mean a channel never loaded.
    ch.reload = value == 0 ? 65536 : value;
    ch.start = PitNow();
    if (channel == 0) {
        Pit.nextTimerTick = ch.start + ch.reload;
        ClockEventScheduled(Pit.nextTimerTick);
    } else if (channel == 2) {
        SpeakerUpdate();
    }
}

uint16_t PitReadCount(int channel) {
    const PitChannel& ch = Pit.channels[channel];
    uint64_t elapsed = PitNow() - ch.start;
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
    // Counts down from reload to 1 and starts over: reload 1,000 reads 700 after 2,300 ticks. A
    // full 65,536 reads as 0 in 16 bits.
    return static_cast<uint16_t>(ch.reload - elapsed % ch.reload);
}

void PitTimerEvent() {
    PicRaise(0);
    const PitChannel& ch = Pit.channels[0];
    // Mode 0 fires once; the next IRQ 0 needs a new load.
    if (ch.mode == 0) {
        Pit.nextTimerTick = TIME_NONE;
        return;
    }
    // Adding to the due time rather than to now keeps the rate steady when the event is handled a
    // little late.
    Pit.nextTimerTick += ch.reload;
    uint64_t now = PitNow();
    // More than a period late, the missed ticks are given up: with reload 1,000, a tick due at
    // 5,000 but handled at 7,200 puts the next at 8,200.
    if (Pit.nextTimerTick <= now) {
        Pit.nextTimerTick = now + ch.reload;
    }
}

uint8_t PitPortRead(uint16_t port) {
    if (port >= 0x40 && port <= 0x42) {
        return CounterRead(port - 0x40);
    }
    if (port == 0x61) {
        return SystemControlRead();
    }
    return 0xFF;
}

void PitPortWrite(uint16_t port, uint8_t value) {
    if (port >= 0x40 && port <= 0x42) {
        CounterWrite(port - 0x40, value);
    } else if (port == 0x43) {
        ControlWrite(value);
    } else if (port == 0x61) {
        SystemControlWrite(value);
    }
}

// Field numbers are never used again for another field (state_fields.h).
void PitStateFields(StateFields& fields, PitState& pit) {
    // The one field here that does not start at 0, so its initial value is given.
    fields.Field(1, pit.nextTimerTick, TIME_NONE);
    fields.Field(2, pit.systemControl);
    // Channel c: fields 100h x (c + 1) + 1 on.
    for (int c = 0; c < 3; c++) {
        PitChannel& channel = pit.channels[c];
        const int base = 0x100 * (c + 1);
        fields.Field(base + 1, channel.reload);
        fields.Field(base + 2, channel.mode);
        fields.Field(base + 3, channel.access);
        fields.Field(base + 4, channel.writeToggle);
        fields.Field(base + 5, channel.readToggle);
        fields.Field(base + 6, channel.lowByte);
        fields.Field(base + 7, channel.latchValue);
        fields.Field(base + 8, channel.latched);
        fields.Field(base + 9, channel.start);
    }
}

void SpeakerStateFields(StateFields& fields, SpeakerState& speaker) {
    fields.Field(1, speaker.gate);
    fields.Field(2, speaker.period);
}
