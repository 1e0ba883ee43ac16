// The OPL2 synthesis as it stood before it was restructured for speed (commit 349301d), kept
// unchanged so that the benchmark measures the old and the new code in one run and checks that
// both produce the same samples. Synthesis only: no timers, no ports. Included by opl2_bench.cpp
// alone; nothing else may use it.
#pragma once

#include "cpu/cpu.h"
#include "sound/opl2_tables.h"

#include <array>
#include <bit>
#include <cstdint>

namespace opl_previous {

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
};

OplChip Opl;

constexpr int SLOT_COUNT = 18;
constexpr int CHANNEL_COUNT = 9;
constexpr uint8_t RHYTHM_MODE = 0x20;
constexpr uint8_t RHYTHM_DEEP_VIBRATO = 0x40;
constexpr uint8_t RHYTHM_DEEP_TREMOLO = 0x80;
constexpr int SLOT_HIHAT = 13;
constexpr int SLOT_TOM = 14;
constexpr int SLOT_BASS_CARRIER = 15;
constexpr int SLOT_SNARE = 16;
constexpr int SLOT_CYMBAL = 17;

// Values that follow from the registers alone, refreshed when a register they depend on is
// written, so that a sample does not recompute them for every slot.
struct SlotSetup {
    uint8_t channel = 0;
    uint8_t carrier = 0;    // operator 2 of its channel
    uint8_t keyScale = 0;   // rate key scaling: added to rate x 4
    uint16_t levelBase = 0; // key-scale attenuation + total level, in envelope units
    uint32_t phaseStep = 0; // phase increment without vibrato
    // Effective envelope rate in each envelope state (attack, decay, sustain, release).
    uint8_t rateOn[4] = {}; // the state's rate is not 0
    uint8_t rateHi[4] = {}; // min((4 x rate + keyScale) >> 2, 15)
    uint8_t rateLo[4] = {}; // (4 x rate + keyScale) & 3
};

SlotSetup Setup[SLOT_COUNT];

constexpr uint16_t WAVE_NEGATIVE = 0x8000;
constexpr uint16_t WAVE_SILENT = 0x1000;

using WaveTables = std::array<std::array<uint16_t, 1024>, 4>;

constexpr WaveTables BuildWaveTables() {
    WaveTables w{};
    for (uint32_t p = 0; p < 1024; p++) {
        uint16_t level = OPL_LOGSIN[(p & 0x100) ? (~p & 0xFF) : (p & 0xFF)];
        bool upperHalf = (p & 0x200) != 0;
        w[0][p] = static_cast<uint16_t>(level | (upperHalf ? WAVE_NEGATIVE : 0));
        w[1][p] = upperHalf ? WAVE_SILENT : level;
        w[2][p] = level;
        w[3][p] = (p & 0x100) ? WAVE_SILENT : OPL_LOGSIN[p & 0xFF];
    }
    return w;
}

// Level (attenuation in logsin units) and sign of every waveform at every 10-bit phase: bit 15
// marks the negative half, WAVE_SILENT a part of the wave that is always silent.
constexpr WaveTables WaveTable = BuildWaveTables();

int SlotOfOffset(uint8_t reg) {
    int o = reg & 0x1F;
    if (o >= 0x16 || (o & 7) >= 6) {
        return -1;
    }
    return (o & 7) + (o >> 3) * 6;
}

int ModulatorOfChannel(int c) {
    return (c % 3) + (c / 3) * 6;
}

void RefreshSlot(int i) {
    const OplSlot& s = Opl.slots[i];
    SlotSetup& d = Setup[i];
    int c = d.channel;
    uint32_t fnum = Opl.fnum[c];
    uint32_t block = Opl.block[c];
    int ksl = (OPL_KSL_TABLE[fnum >> 6] + static_cast<int>(block) * 8) * 4;
    ksl = ksl >= 256 ? ksl - 256 : 0;
    ksl >>= OPL_KSL_SHIFT[s.ksl];
    d.levelBase = static_cast<uint16_t>(ksl + s.tl * 4);
    int ks = static_cast<int>((block << 1) | ((fnum >> (9 - Opl.noteSelect)) & 1));
    d.keyScale = static_cast<uint8_t>(s.ksr ? ks : ks >> 2);
    d.phaseStep = (((fnum << block) >> 1) * OPL_MULTIPLIER[s.mult]) >> 1;
    const int rates[4] = {s.ar, s.dr, s.egType ? 0 : s.rr, s.rr};
    for (int state = 0; state < 4; state++) {
        int e = d.keyScale + rates[state] * 4;
        d.rateOn[state] = rates[state] != 0;
        d.rateHi[state] = static_cast<uint8_t>(e >> 2 < 15 ? e >> 2 : 15);
        d.rateLo[state] = static_cast<uint8_t>(e & 3);
    }
}

void RefreshChannel(int c) {
    int m = ModulatorOfChannel(c);
    RefreshSlot(m);
    RefreshSlot(m + 3);
}

void RefreshAll() {
    for (int i = 0; i < SLOT_COUNT; i++) {
        Setup[i].channel = static_cast<uint8_t>((i % 3) + (i / 6) * 3);
        Setup[i].carrier = (i % 6) >= 3;
        RefreshSlot(i);
    }
}

// The chip is usable before its first reset, as a freshly powered one would be.
[[maybe_unused]] const bool SetupReady = (RefreshAll(), true);

// --- Envelope -----------------------------------------------------------------------------

// What a sample's envelope steps share: the global timer state at this sample.
struct EnvelopeClock {
    int tremolo;
    int egTick;
    int egShift;
    int egTimerLow;
};

// Exponent of the envelope increment for an effective rate at this sample: slow rates step
// only on some envelope-timer ticks, fast rates on every sample by a pattern of the timer's low
// bits.
inline int IncrementShift(int rateHi, int rateLo, const EnvelopeClock& clk) {
    if (rateHi < 12) {
        if (!clk.egTick) {
            return 0;
        }
        switch (clk.egShift + rateHi) {
        case 12:
            return 1;
        case 13:
            return rateLo >> 1;
        case 14:
            return rateLo & 1;
        default:
            return 0;
        }
    }
    int sh = OPL_EG_INC_STEP[rateLo][clk.egTimerLow] + (rateHi & 3);
    if (sh & 4) {
        return 3;
    }
    return sh ? sh : clk.egTick;
}

// One envelope step of a slot: sets egOut from the level before the step and phaseReset when a
// key-on is noticed, then moves egLevel and egState. It runs at three places of the per-sample
// loop; left out of line it costs about 40% of the chip's speed.
ZUB_ALWAYS_INLINE void StepEnvelope(OplSlot& s, const SlotSetup& d, const EnvelopeClock& clk) {
    const int egLevel = s.egLevel;
    const int egState = s.egState;
    unsigned total = (s.am ? clk.tremolo : 0) + d.levelBase + egLevel;
    s.egOut = static_cast<uint16_t>(total < 511 ? total : 511);

    // A slot notices a key-on while it sits in release with a key set.
    const bool reset = s.key != 0 && egState == 3;
    s.phaseReset = reset;
    const int state = reset ? 0 : egState;
    const int rateHi = d.rateHi[state];
    const int sh = d.rateOn[state] ? IncrementShift(rateHi, d.rateLo[state], clk) : 0;

    int level = (reset && rateHi == 15) ? 0 : egLevel;
    int inc = 0;
    int newState = egState;
    if (egState == 0) {
        if (egLevel == 0) {
            newState = 1;
        } else if (s.key != 0 && sh != 0 && rateHi != 15) {
            // The attack moves by a fraction of the remaining level: an exponential curve.
            inc = ~(egLevel >> (4 - sh));
        }
    } else {
        bool off = (egLevel & 0x1F8) == 0x1F8;
        if (off && !reset) {
            level = 511;
        }
        if (egState == 1 && (egLevel >> 4) == s.sl) {
            newState = 2;
        } else if (!off && !reset && sh != 0) {
            inc = 1 << (sh - 1);
        }
    }
    s.egLevel = static_cast<uint16_t>((level + inc) & 0x1FF);
    if (reset) {
        newState = 0;
    }
    if (s.key == 0) {
        newState = 3;
    }
    s.egState = static_cast<uint8_t>(newState);
}

// --- Operator -----------------------------------------------------------------------------

inline uint32_t VibratoStep(const OplSlot& s, int c) {
    uint32_t f = Opl.fnum[c];
    int r = (f >> 7) & 7;
    int pos = Opl.vibratoPos;
    if ((pos & 3) == 0) {
        r = 0;
    } else if (pos & 1) {
        r >>= 1;
    }
    if (!(Opl.rhythm & RHYTHM_DEEP_VIBRATO)) {
        r >>= 1;
    }
    f = (pos & 4) ? f - r : f + r;
    return (((f << Opl.block[c]) >> 1) * OPL_MULTIPLIER[s.mult]) >> 1;
}

// Linear magnitude of every attenuation a = level + egOut x 8 (at most 1000h + 511 x 8, so
// never past 1FFFh): the exponential table shifted by whole octaves.
constexpr std::array<uint16_t, 0x2000> BuildLinearTable() {
    std::array<uint16_t, 0x2000> t{};
    for (uint32_t a = 0; a < 0x2000; a++) {
        t[a] = static_cast<uint16_t>((OPL_EXP[a & 0xFF] * 2) >> (a >> 8));
    }
    return t;
}
constexpr std::array<uint16_t, 0x2000> LinearTable = BuildLinearTable();

inline int16_t OperatorOutput(const OplSlot& s, int modulation, int waveform) {
    uint32_t p = static_cast<uint32_t>(modulation + s.phaseOut) & 0x3FF;
    uint32_t entry = WaveTable[waveform][p];
    uint32_t a = (entry & 0x1FFF) + s.egOut * 8u;
    int v = LinearTable[a];
    // The negative half is the one's complement: -v - 1.
    int negative = -static_cast<int>(entry >> 15);
    return static_cast<int16_t>(v ^ negative);
}

// ------------------------------------------------------------------------------------------

void OplReset() {
    Opl = OplChip{};
    for (OplSlot& s : Opl.slots) {
        s.egState = 3;
        s.egLevel = 511;
        s.egOut = 511;
    }
    Opl.noise = 1;
    RefreshAll();
}

void OplWriteRegister(uint8_t reg, uint8_t value) {
    switch (reg & 0xE0) {
    case 0x20:
    case 0x40:
    case 0x60:
    case 0x80:
    case 0xE0: {
        int i = SlotOfOffset(reg);
        if (i < 0) {
            return;
        }
        OplSlot& s = Opl.slots[i];
        switch (reg & 0xE0) {
        case 0x20:
            s.am = (value >> 7) & 1;
            s.vib = (value >> 6) & 1;
            s.egType = (value >> 5) & 1;
            s.ksr = (value >> 4) & 1;
            s.mult = value & 0x0F;
            break;
        case 0x40:
            s.ksl = (value >> 6) & 3;
            s.tl = value & 0x3F;
            break;
        case 0x60:
            s.ar = value >> 4;
            s.dr = value & 0x0F;
            break;
        case 0x80:
            s.sl = value >> 4;
            if (s.sl == 15) {
                s.sl = 31;
            }
            s.rr = value & 0x0F;
            break;
        default:
            s.waveform = value & 3;
            break;
        }
        RefreshSlot(i);
        return;
    }
    default:
        break;
    }

    if (reg >= 0xA0 && reg <= 0xA8) {
        int c = reg & 0x0F;
        Opl.fnum[c] = static_cast<uint16_t>((Opl.fnum[c] & 0x300) | value);
        RefreshChannel(c);
        return;
    }
    if (reg >= 0xB0 && reg <= 0xB8) {
        int c = reg & 0x0F;
        Opl.fnum[c] = static_cast<uint16_t>((Opl.fnum[c] & 0xFF) | ((value & 3) << 8));
        Opl.block[c] = (value >> 2) & 7;
        Opl.keyOn[c] = (value >> 5) & 1;
        int m = ModulatorOfChannel(c);
        for (int i : {m, m + 3}) {
            Opl.slots[i].key = static_cast<uint8_t>((Opl.slots[i].key & 2) | Opl.keyOn[c]);
        }
        RefreshChannel(c);
        return;
    }
    if (reg >= 0xC0 && reg <= 0xC8) {
        int c = reg & 0x0F;
        Opl.feedback[c] = (value >> 1) & 7;
        Opl.connection[c] = value & 1;
        return;
    }
    switch (reg) {
    case 0x01:
        Opl.waveformEnable = (value >> 5) & 1;
        break;
    case 0x08:
        Opl.noteSelect = (value >> 6) & 1;
        for (int i = 0; i < SLOT_COUNT; i++) {
            RefreshSlot(i);
        }
        break;
    case 0xBD: {
        Opl.rhythm = value;
        for (int i = 12; i < SLOT_COUNT; i++) {
            Opl.slots[i].key &= 1;
        }
        if (value & RHYTHM_MODE) {
            // Drum bits in register order: hi-hat, top cymbal, tom-tom, snare drum.
            const int drumSlots[4] = {SLOT_HIHAT, SLOT_CYMBAL, SLOT_TOM, SLOT_SNARE};
            for (int bit = 0; bit < 4; bit++) {
                if (value & (1 << bit)) {
                    Opl.slots[drumSlots[bit]].key |= 2;
                }
            }
            if (value & 0x10) {
                Opl.slots[12].key |= 2;
                Opl.slots[SLOT_BASS_CARRIER].key |= 2;
            }
        }
        break;
    }
    default:
        break;
    }
}

// Feedback, envelope and phase of one slot: everything before its output is formed.
inline void AdvanceSlot(OplSlot& s, const SlotSetup& d, const EnvelopeClock& clk) {
    int fb = Opl.feedback[d.channel];
    s.feedbackMod = static_cast<int16_t>(fb ? (s.prevOut + s.out) >> (9 - fb) : 0);
    s.prevOut = s.out;

    StepEnvelope(s, d, clk);

    s.phaseOut = static_cast<uint16_t>((s.phase >> 9) & 0x3FF);
    if (s.phaseReset) {
        s.phase = 0;
    }
    s.phase += s.vib ? VibratoStep(s, d.channel) : d.phaseStep;
}

// One melodic channel group: three modulators, then the three carriers they feed.
inline void GenerateMelodicGroup(int first, const EnvelopeClock& clk, uint8_t waveMask) {
    for (int i = first; i < first + 3; i++) {
        OplSlot& s = Opl.slots[i];
        AdvanceSlot(s, Setup[i], clk);
        s.out = OperatorOutput(s, s.feedbackMod, s.waveform & waveMask);
    }
    for (int i = first + 3; i < first + 6; i++) {
        OplSlot& s = Opl.slots[i];
        AdvanceSlot(s, Setup[i], clk);
        int m = Opl.connection[Setup[i].channel] ? 0 : Opl.slots[i - 3].out;
        s.out = OperatorOutput(s, m, s.waveform & waveMask);
    }
}

// Slots 12..17: channels 6..8, which rhythm mode turns into the drums.
void GenerateRhythmGroup(const EnvelopeClock& clk, uint8_t waveMask, uint32_t noiseAtStart) {
    const bool rhythmMode = (Opl.rhythm & RHYTHM_MODE) != 0;
    for (int i = 12; i < SLOT_COUNT; i++) {
        OplSlot& s = Opl.slots[i];
        const SlotSetup& d = Setup[i];
        AdvanceSlot(s, d, clk);

        if (i == SLOT_HIHAT) {
            Opl.hhBit2 = (s.phaseOut >> 2) & 1;
            Opl.hhBit3 = (s.phaseOut >> 3) & 1;
            Opl.hhBit7 = (s.phaseOut >> 7) & 1;
            Opl.hhBit8 = (s.phaseOut >> 8) & 1;
        }
        if (rhythmMode && i != 12 && i != SLOT_BASS_CARRIER) {
            if (i == SLOT_CYMBAL) {
                Opl.tcBit3 = (s.phaseOut >> 3) & 1;
                Opl.tcBit5 = (s.phaseOut >> 5) & 1;
            }
            // The hi-hat still sees the top-cymbal bits of the previous sample here.
            uint32_t x =
                (Opl.hhBit2 ^ Opl.hhBit7) | (Opl.hhBit3 ^ Opl.tcBit5) | (Opl.tcBit3 ^ Opl.tcBit5);
            uint32_t n = (noiseAtStart >> i) & 1;
            if (i == SLOT_HIHAT) {
                s.phaseOut = static_cast<uint16_t>((x << 9) | ((x ^ n) ? 0xD0 : 0x34));
            } else if (i == SLOT_SNARE) {
                s.phaseOut = static_cast<uint16_t>((Opl.hhBit8 << 9) | ((Opl.hhBit8 ^ n) << 8));
            } else if (i == SLOT_CYMBAL) {
                s.phaseOut = static_cast<uint16_t>((x << 9) | 0x80);
            }
            // Drums are never modulated.
            s.out = OperatorOutput(s, 0, s.waveform & waveMask);
            continue;
        }
        int m;
        if (!d.carrier) {
            m = s.feedbackMod;
        } else {
            m = Opl.connection[d.channel] ? 0 : Opl.slots[i - 3].out;
        }
        s.out = OperatorOutput(s, m, s.waveform & waveMask);
    }
}

int OplGenerate() {
    const bool rhythmMode = (Opl.rhythm & RHYTHM_MODE) != 0;
    // The noise register steps once per slot; the bit a slot sees is the one that has reached
    // bit 0 by then, i.e. bit i of the register at the start of the sample.
    const uint32_t noiseAtStart = Opl.noise;
    const EnvelopeClock clk{Opl.tremolo, Opl.egTick, Opl.egShift, Opl.egTimerLow};
    const uint8_t waveMask = Opl.waveformEnable ? 3 : 0;

    GenerateMelodicGroup(0, clk, waveMask);
    GenerateMelodicGroup(6, clk, waveMask);
    GenerateRhythmGroup(clk, waveMask, noiseAtStart);

    // 18 steps of the noise register, in two runs of 9: within a run the new bits depend only
    // on bits already present.
    uint32_t nz = Opl.noise;
    nz = (nz >> 9) | (((nz ^ (nz >> 14)) & 0x1FF) << 14);
    nz = (nz >> 9) | (((nz ^ (nz >> 14)) & 0x1FF) << 14);
    Opl.noise = nz;

    const OplSlot* sl = Opl.slots;
    int sum = 0;
    const int melodic = rhythmMode ? 6 : CHANNEL_COUNT;
    for (int c = 0; c < melodic; c++) {
        int m = ModulatorOfChannel(c);
        sum += sl[m + 3].out;
        if (Opl.connection[c]) {
            sum += sl[m].out;
        }
    }
    if (rhythmMode) {
        // The bass drum is heard through its carrier alone, whatever its connection.
        sum += 2 * sl[SLOT_BASS_CARRIER].out + 2 * (sl[SLOT_HIHAT].out + sl[SLOT_SNARE].out) +
               2 * (sl[SLOT_TOM].out + sl[SLOT_CYMBAL].out);
    }
    if (sum > 32767) {
        sum = 32767;
    } else if (sum < -32768) {
        sum = -32768;
    }

    if ((Opl.sampleCounter & 0x3F) == 0x3F) {
        Opl.tremoloPos = static_cast<uint8_t>((Opl.tremoloPos + 1) % 210);
        int t = Opl.tremoloPos < 105 ? Opl.tremoloPos : 210 - Opl.tremoloPos;
        Opl.tremolo = static_cast<uint8_t>(t >> ((Opl.rhythm & RHYTHM_DEEP_TREMOLO) ? 2 : 4));
    }
    if ((Opl.sampleCounter & 0x3FF) == 0x3FF) {
        Opl.vibratoPos = (Opl.vibratoPos + 1) & 7;
    }
    Opl.sampleCounter++;
    if (Opl.egTick) {
        uint64_t low = Opl.egTimer & 0x1FFF;
        Opl.egShift = low ? static_cast<uint8_t>(std::countr_zero(low) + 1) : 0;
        Opl.egTimerLow = static_cast<uint8_t>(Opl.egTimer & 3);
        Opl.egTimer++;
    }
    Opl.egTick ^= 1;
    return sum;
}

} // namespace opl_previous
