// YM3812 (OPL2) FM synthesis chip.
//
// 18 operators (slots) in 9 two-operator channels, rhythm mode with five percussion sounds,
// tremolo and vibrato, four waveforms, two timers with a status register. Synthesis follows the
// chip's own arithmetic: a log-sine table, an exponential table, a 9-bit attenuation envelope
// driven by a global envelope timer and a 23-bit noise register, all in integers. One call of
// OplGenerate produces one mono sample at the chip's rate (the mixer takes one every
// AUDIO_FM_SAMPLE_PIT_TICKS, 24 PIT ticks, about 49,716 Hz). Timers count in machine time (PIT
// ticks) and raise no interrupt.
//
//   port          read          write
//   388h / 228h   status        register address (one latch shared by both ports)
//   389h / 229h   status        register data
//
//   register   meaning
//   01h        bit 5: waveform select enable
//   02h, 03h   timer 1 and timer 2 reload
//   04h        timer control: 80h reset flags; 40h/20h mask; 01h/02h start
//   08h        bit 6: note select (key-scale split)
//   20h-35h    per slot: AM, VIB, EG type, KSR, MULT
//   40h-55h    per slot: KSL, total level
//   60h-75h    per slot: attack rate, decay rate
//   80h-95h    per slot: sustain level, release rate
//   A0h-A8h    per channel: F-number low 8 bits
//   B0h-B8h    per channel: key on, block, F-number bits 8-9
//   BDh        tremolo depth, vibrato depth, rhythm mode and the five drum keys
//   C0h-C8h    per channel: feedback, connection
//   E0h-F5h    per slot: waveform
//
// Slots are numbered 0..17; register offset o (register & 1Fh) names slot (o & 7) + (o >> 3) * 6
// when o < 16h and (o & 7) < 6. Slot i belongs to channel (i mod 3) + (i div 6) * 3 and is the
// channel's modulator when i mod 6 < 3, its carrier otherwise.
#pragma once

#include <cstdint>

class StateFields;

struct OplSlot {
    uint8_t am = 0;          // tremolo on
    uint8_t vib = 0;         // vibrato on
    uint8_t egType = 0;      // sustaining envelope
    uint8_t ksr = 0;         // key-scale rate
    uint8_t mult = 0;        // frequency multiplier index
    uint8_t ksl = 0;         // key-scale level
    uint8_t tl = 0;          // total level, 0.75 dB units
    uint8_t ar = 0;          // attack rate
    uint8_t dr = 0;          // decay rate
    uint8_t sl = 0;          // sustain level (15 is stored as 31)
    uint8_t rr = 0;          // release rate
    uint8_t waveform = 0;    // 0 sine, 1 half sine, 2 absolute sine, 3 quarter sine
    uint8_t key = 0;         // bit 0: channel key-on; bit 1: rhythm key
    uint8_t egState = 3;     // 0 attack, 1 decay, 2 sustain, 3 release
    uint8_t phaseReset = 0;  // a key-on was seen on this sample
    uint16_t egLevel = 511;  // envelope attenuation, 0..511
    uint16_t egOut = 511;    // total attenuation, 0..511
    uint32_t phase = 0;      // phase accumulator; the table phase is bits 9..18
    uint16_t phaseOut = 0;   // 10-bit phase used for the table lookup
    int16_t out = 0;         // output of the last sample
    int16_t prevOut = 0;     // output of the sample before
    int16_t feedbackMod = 0; // feedback input for the next sample

    bool operator==(const OplSlot&) const = default;
};

struct OplChip {
    OplSlot slots[18];
    uint16_t fnum[9] = {};
    uint8_t block[9] = {};
    uint8_t keyOn[9] = {};
    uint8_t feedback[9] = {};
    uint8_t connection[9] = {}; // 0: operator 1 modulates operator 2; 1: both are heard
    uint8_t waveformEnable = 0;
    uint8_t noteSelect = 0;
    uint8_t rhythm = 0;         // last value written to register BDh
    uint32_t sampleCounter = 0; // drives the LFOs
    uint8_t tremoloPos = 0;     // 0..209
    uint8_t tremolo = 0;        // current tremolo attenuation
    uint8_t vibratoPos = 0;     // 0..7
    uint64_t egTimer = 0;
    uint8_t egTick = 0;     // the envelope timer advances on samples where this is 1
    uint8_t egShift = 0;    // 0..13, from the lowest set bit of egTimer
    uint8_t egTimerLow = 0; // egTimer & 3 at its last advance
    uint32_t noise = 1;     // 23-bit noise shift register
    uint8_t hhBit2 = 0, hhBit3 = 0, hhBit7 = 0, hhBit8 = 0; // phase bits of slot 13
    uint8_t tcBit3 = 0, tcBit5 = 0;                         // phase bits of slot 17
    uint8_t timer1Reload = 0, timer2Reload = 0;
    uint8_t timer1Running = 0, timer2Running = 0;
    uint8_t timer1Flag = 0, timer2Flag = 0;
    uint8_t timer1Masked = 0, timer2Masked = 0;
    uint64_t timer1Next = 0, timer2Next = 0; // PIT time of the next expiry

    bool operator==(const OplChip&) const = default;
};

extern OplChip Opl;
// Register-address latch, shared by ports 388h and 228h.
extern uint8_t oplAddress;
// Samples of a silent chip that the mixer passed over and the chip has not yet advanced by. A
// silent chip stays silent until a register is written, so the skip is settled in one go
// before the next port access.
extern uint32_t oplSamplesOwed;
// Owed samples are settled when they reach this many, so that the count never wraps however
// long the game idles.
constexpr uint32_t OPL_OWED_SETTLE_SAMPLES = 1u << 24;

// Whether a saved chip is one that can run: every register field inside the range its bits give,
// the envelope and LFO positions inside their cycles.
bool OplStateValid(const OplChip& chip);
// The record's fields in a save state (state_fields.h).
void OplStateFields(StateFields& fields, OplChip& chip);
// Whether a saved count of owed samples is one that is not yet settled.
bool OplSamplesOwedValid(uint32_t owed);

// Clears the chip: every slot silent in release, noise register 1, nothing owed. Does not touch
// oplAddress.
void OplReset();
// Recomputes what follows from the registers alone, after the whole record was replaced.
void OplRecompute();
// Writes one register at machine time `time` (PIT ticks; only the timers use it).
void OplWriteRegister(uint8_t reg, uint8_t value, uint64_t time);
// The status byte at machine time `time`: 06h, or 86h with 40h/20h for expired timers 1/2.
uint8_t OplReadStatus(uint64_t time);
// Produces the next sample of the chip, -32768..32767, and advances the chip by one sample.
int OplGenerate();
// Non-zero when every slot is silent and stays so until a register write: its envelope at full
// attenuation (511) in release with its key off, or held in attack by an attack rate of 0.
int OplSilent();
// The same for any chip record (a save state's, before it is loaded).
int OplChipSilent(const OplChip& chip);
// Advances the chip by `samples` samples without forming them, leaving every field of Opl as
// that many OplGenerate calls would; cheap while OplSilent(), otherwise it generates them. The
// samples it passes over are not all zero: a silent slot still gives -1 in the negative half of
// a sine (the output is a one's complement), and these add up in the mix.
void OplSkip(uint32_t samples);
// The mixer's next sample of the chip. A silent chip's samples are taken as zeros and owed: its
// true output then is a few LSB of negative DC, which the mixer's DC blocker removes anyway, and
// an idle game costs next to nothing this way.
int OplMixerNext();
// The AdLib ports 388h/389h (and the Sound Blaster's 228h/229h) at the current machine time,
// the chip first brought up to date with the samples owed.
uint8_t AdlibPortRead(uint16_t port);
void AdlibPortWrite(uint16_t port, uint8_t value);
