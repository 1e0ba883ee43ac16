#include "sound/opl2.h"

#include "devices/machine_calls.h"
#include "sound/opl2_tables.h"

#include "state/state_fields.h"
#include <array>
#include <bit>

OplChip Opl;
uint8_t oplAddress = 0;
uint32_t oplSamplesOwed = 0;

namespace {

constexpr int SLOT_COUNT = 18;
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
    uint8_t carrier = 0;         // operator 2 of its channel
    uint8_t keyScale = 0;        // rate key scaling: added to rate x 4
    uint8_t feedback = 0;        // the channel's feedback, 0..7
    uint16_t levelBase = 0;      // key-scale attenuation + total level, in envelope units
    uint8_t tremoloMask = 0;     // FFh when the slot follows the tremolo
    uint16_t modulationMask = 0; // FFFFh: a carrier phase-modulated by operator 1 (connection 0)
    uint16_t mixMask = 0;        // FFFFh: a carrier with operator 1 heard beside it (connection 1)
    // Effective envelope rate in each envelope state (attack, decay, sustain, release).
    uint8_t rateHi[4] = {};     // min((4 x rate + keyScale) >> 2, 15)
    uint8_t rateColumn[4] = {}; // column of the increment table: rateHi x 4 + rateLo, or 64 when
                                // the state's rate is 0
    const uint16_t* wave = nullptr; // the waveform table in use
    uint32_t phaseStep[8] = {};     // phase increment at each vibrato position
};

SlotSetup Setup[SLOT_COUNT];

// Column of the envelope increment table for a rate of 0, which never moves the envelope.
constexpr int RATE_ZERO = 64;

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

// Phase increment of a slot at a vibrato position: the F-number moves by up to 7/1024 of itself
// with deep vibrato, about half that without, in eight steps that go up first.
uint32_t PhaseStepAt(const OplSlot& s, int c, int vibratoPos) {
    uint32_t f = Opl.fnum[c];
    if (s.vib) {
        int r = (f >> 7) & 7;
        if ((vibratoPos & 3) == 0) {
            r = 0;
        } else if (vibratoPos & 1) {
            r >>= 1;
        }
        if (!(Opl.rhythm & RHYTHM_DEEP_VIBRATO)) {
            r >>= 1;
        }
        f = (vibratoPos & 4) ? f - r : f + r;
    }
    return (((f << Opl.block[c]) >> 1) * OPL_MULTIPLIER[s.mult]) >> 1;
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
    d.tremoloMask = s.am ? 0xFF : 0;
    d.feedback = Opl.feedback[c];
    d.modulationMask = (d.carrier && !Opl.connection[c]) ? 0xFFFF : 0;
    d.mixMask = (d.carrier && Opl.connection[c]) ? 0xFFFF : 0;
    int ks = static_cast<int>((block << 1) | ((fnum >> (9 - Opl.noteSelect)) & 1));
    d.keyScale = static_cast<uint8_t>(s.ksr ? ks : ks >> 2);
    const int rates[4] = {s.ar, s.dr, s.egType ? 0 : s.rr, s.rr};
    for (int state = 0; state < 4; state++) {
        int e = d.keyScale + rates[state] * 4;
        d.rateHi[state] = static_cast<uint8_t>(e >> 2 < 15 ? e >> 2 : 15);
        d.rateColumn[state] =
            static_cast<uint8_t>(rates[state] ? d.rateHi[state] * 4 + (e & 3) : RATE_ZERO);
    }
    d.wave = WaveTable[Opl.waveformEnable ? s.waveform : 0].data();
    for (int pos = 0; pos < 8; pos++) {
        d.phaseStep[pos] = PhaseStepAt(s, c, pos);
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

// --- Timers -------------------------------------------------------------------------------

uint64_t Timer1Period() {
    return (256 - static_cast<uint64_t>(Opl.timer1Reload)) * 96;
}
uint64_t Timer2Period() {
    return (256 - static_cast<uint64_t>(Opl.timer2Reload)) * 384;
}

void BringTimerUpTo(uint64_t t, uint8_t running, uint8_t masked, uint8_t& flag, uint64_t& next,
                    uint64_t period) {
    if (!running || t < next) {
        return;
    }
    if (!masked) {
        flag = 1;
    }
    // Periods that passed unseen are skipped, not counted.
    next += ((t - next) / period + 1) * period;
}

void BringTimersUpTo(uint64_t t) {
    BringTimerUpTo(t, Opl.timer1Running, Opl.timer1Masked, Opl.timer1Flag, Opl.timer1Next,
                   Timer1Period());
    BringTimerUpTo(t, Opl.timer2Running, Opl.timer2Masked, Opl.timer2Flag, Opl.timer2Next,
                   Timer2Period());
}

void WriteTimerControl(uint8_t value, uint64_t t) {
    BringTimersUpTo(t);
    if (value & 0x80) {
        Opl.timer1Flag = 0;
        Opl.timer2Flag = 0;
        return;
    }
    Opl.timer1Masked = (value >> 6) & 1;
    Opl.timer2Masked = (value >> 5) & 1;
    if (value & 0x40) {
        Opl.timer1Flag = 0;
    }
    if ((value & 0x01) && !Opl.timer1Running) {
        Opl.timer1Next = t + Timer1Period();
    }
    Opl.timer1Running = value & 0x01;
    if (value & 0x20) {
        Opl.timer2Flag = 0;
    }
    if ((value & 0x02) && !Opl.timer2Running) {
        Opl.timer2Next = t + Timer2Period();
    }
    Opl.timer2Running = (value >> 1) & 1;
}

// --- Envelope -----------------------------------------------------------------------------

// Exponent of the envelope increment for an effective rate at one sample: slow rates step only
// on some envelope-timer ticks, fast rates on every sample by a pattern of the timer's low bits.
constexpr int IncrementShift(int rateHi, int rateLo, int egTick, int egShift, int egTimerLow) {
    if (rateHi < 12) {
        if (!egTick) {
            return 0;
        }
        switch (egShift + rateHi) {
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
    int sh = OPL_EG_INC_STEP[rateLo][egTimerLow] + (rateHi & 3);
    if (sh & 4) {
        return 3;
    }
    return sh ? sh : egTick;
}

// The increment exponent depends on the slot only through its rate column and on the sample only
// through the envelope clock (egTick, egShift, egTimerLow): one row per clock state, chosen once
// per sample. Rows 0..3 are the samples without a tick (by egTimerLow), then one row per
// egShift and egTimerLow.
constexpr int INCREMENT_ROWS = 4 + 14 * 4;
using IncrementTable = std::array<std::array<uint8_t, RATE_ZERO + 1>, INCREMENT_ROWS>;

constexpr IncrementTable BuildIncrementTable() {
    IncrementTable t{};
    for (int row = 0; row < INCREMENT_ROWS; row++) {
        int egTick = row >= 4;
        int egShift = egTick ? (row - 4) / 4 : 0;
        int egTimerLow = row % 4;
        for (int column = 0; column < RATE_ZERO; column++) {
            t[row][column] = static_cast<uint8_t>(
                IncrementShift(column / 4, column % 4, egTick, egShift, egTimerLow));
        }
        t[row][RATE_ZERO] = 0;
    }
    return t;
}
constexpr IncrementTable IncrementShiftTable = BuildIncrementTable();

// What every slot's step shares at one sample.
struct SampleClock {
    const uint8_t* incrementShift; // the increment table's row for this sample
    unsigned tremolo;
    unsigned vibratoPos;
};

SampleClock ClockOfThisSample() {
    int row = Opl.egTick ? 4 + Opl.egShift * 4 + Opl.egTimerLow : Opl.egTimerLow;
    return {IncrementShiftTable[row].data(), Opl.tremolo, Opl.vibratoPos};
}

// One envelope step of a slot: sets egOut from the level before the step and phaseReset when a
// key-on is noticed, then moves egLevel and egState.
ZUB_ALWAYS_INLINE void StepEnvelope(OplSlot& s, const SlotSetup& d, const SampleClock& clk) {
    const int egLevel = s.egLevel;
    const int egState = s.egState;
    const int key = s.key;
    unsigned total = (clk.tremolo & d.tremoloMask) + d.levelBase + egLevel;
    s.egOut = static_cast<uint16_t>(total < 511 ? total : 511);

    // A slot notices a key-on while it sits in release with a key set.
    const bool reset = key != 0 && egState == 3;
    s.phaseReset = reset;
    const int state = reset ? 0 : egState;
    const int rateHi = d.rateHi[state];
    const int sh = clk.incrementShift[d.rateColumn[state]];

    int level = (reset && rateHi == 15) ? 0 : egLevel;
    int inc = 0;
    int newState = egState;
    if (egState == 0) {
        if (egLevel == 0) {
            newState = 1;
        } else if (key != 0 && sh != 0 && rateHi != 15) {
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
    if (key == 0) {
        newState = 3;
    }
    s.egState = static_cast<uint8_t>(newState);
}

// --- Operator -----------------------------------------------------------------------------

// Feedback, envelope and phase of one slot: everything before its output is formed.
ZUB_ALWAYS_INLINE void AdvanceSlot(OplSlot& s, const SlotSetup& d, const SampleClock& clk) {
    const int fb = d.feedback;
    s.feedbackMod = static_cast<int16_t>(fb ? (s.prevOut + s.out) >> (9 - fb) : 0);
    s.prevOut = s.out;

    StepEnvelope(s, d, clk);

    const uint32_t phase = s.phase;
    s.phaseOut = static_cast<uint16_t>((phase >> 9) & 0x3FF);
    s.phase = (s.phaseReset ? 0 : phase) + d.phaseStep[clk.vibratoPos];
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

ZUB_ALWAYS_INLINE int16_t OperatorOutput(const OplSlot& s, const SlotSetup& d, int modulation) {
    uint32_t p = static_cast<uint32_t>(modulation + s.phaseOut) & 0x3FF;
    uint32_t entry = d.wave[p];
    uint32_t a = (entry & 0x1FFF) + s.egOut * 8u;
    int v = LinearTable[a];
    // The negative half is the one's complement: -v - 1.
    int negative = -static_cast<int>(entry >> 15);
    return static_cast<int16_t>(v ^ negative);
}

} // namespace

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
    oplSamplesOwed = 0;
}

void OplRecompute() {
    RefreshAll();
}

namespace {

// Registers 20h-35h, 40h-55h, 60h-75h, 80h-95h and E0h-F5h: one operator slot each.
void WriteSlotRegister(uint8_t reg, uint8_t value) {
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
}

// Registers A0h-A8h, B0h-B8h and C0h-C8h: one channel each.
void WriteChannelRegister(uint8_t reg, uint8_t value) {
    int c = reg & 0x0F;
    switch (reg & 0xF0) {
    case 0xA0:
        Opl.fnum[c] = static_cast<uint16_t>((Opl.fnum[c] & 0x300) | value);
        break;
    case 0xB0: {
        Opl.fnum[c] = static_cast<uint16_t>((Opl.fnum[c] & 0xFF) | ((value & 3) << 8));
        Opl.block[c] = (value >> 2) & 7;
        Opl.keyOn[c] = (value >> 5) & 1;
        int m = ModulatorOfChannel(c);
        for (int i : {m, m + 3}) {
            Opl.slots[i].key = static_cast<uint8_t>((Opl.slots[i].key & 2) | Opl.keyOn[c]);
        }
        break;
    }
    default:
        Opl.feedback[c] = (value >> 1) & 7;
        Opl.connection[c] = value & 1;
        break;
    }
    RefreshChannel(c);
}

// Register BDh: vibrato and tremolo depth, rhythm mode and the five drums' keys.
void WriteRhythmRegister(uint8_t value) {
    const bool vibratoDepthChanged = ((Opl.rhythm ^ value) & RHYTHM_DEEP_VIBRATO) != 0;
    Opl.rhythm = value;
    if (vibratoDepthChanged) {
        RefreshAll();
    }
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
}

// Registers 01h-08h: waveform enable, the timers, note select.
void WriteChipRegister(uint8_t reg, uint8_t value, uint64_t time) {
    switch (reg) {
    case 0x01:
        Opl.waveformEnable = (value >> 5) & 1;
        RefreshAll();
        break;
    case 0x02:
        Opl.timer1Reload = value;
        break;
    case 0x03:
        Opl.timer2Reload = value;
        break;
    case 0x04:
        WriteTimerControl(value, time);
        break;
    case 0x08:
        Opl.noteSelect = (value >> 6) & 1;
        RefreshAll();
        break;
    default:
        break;
    }
}

} // namespace

//   register           group
//   01h-08h            the chip: waveform enable, timers, note select
//   20h-F5h by slot    20h/40h/60h/80h/E0h rows of one operator slot
//   A0h-C8h            A0h/B0h/C0h rows of one channel
//   BDh                depths, rhythm mode, drum keys
void OplWriteRegister(uint8_t reg, uint8_t value, uint64_t time) {
    switch (reg & 0xE0) {
    case 0x20:
    case 0x40:
    case 0x60:
    case 0x80:
    case 0xE0:
        WriteSlotRegister(reg, value);
        return;
    default:
        break;
    }
    if ((reg >= 0xA0 && reg <= 0xA8) || (reg >= 0xB0 && reg <= 0xB8) ||
        (reg >= 0xC0 && reg <= 0xC8)) {
        WriteChannelRegister(reg, value);
    } else if (reg == 0xBD) {
        WriteRhythmRegister(value);
    } else {
        WriteChipRegister(reg, value, time);
    }
}

uint8_t OplReadStatus(uint64_t time) {
    BringTimersUpTo(time);
    if (!Opl.timer1Flag && !Opl.timer2Flag) {
        return 0x06;
    }
    return static_cast<uint8_t>(0x86 | (Opl.timer1Flag ? 0x40 : 0) | (Opl.timer2Flag ? 0x20 : 0));
}

namespace {

// A two-operator channel from its operator 1 (slot m): the modulator, then the carrier it feeds.
// Returns what the channel adds to the mix.
ZUB_ALWAYS_INLINE int GenerateChannel(int m, const SampleClock& clk) {
    OplSlot& mod = Opl.slots[m];
    OplSlot& car = Opl.slots[m + 3];
    const SlotSetup& dm = Setup[m];
    const SlotSetup& dc = Setup[m + 3];
    AdvanceSlot(mod, dm, clk);
    mod.out = OperatorOutput(mod, dm, mod.feedbackMod);
    AdvanceSlot(car, dc, clk);
    car.out = OperatorOutput(car, dc, mod.out & static_cast<int16_t>(dc.modulationMask));
    return car.out + (mod.out & static_cast<int16_t>(dc.mixMask));
}

void RecordHiHatBits(const OplSlot& s) {
    Opl.hhBit2 = (s.phaseOut >> 2) & 1;
    Opl.hhBit3 = (s.phaseOut >> 3) & 1;
    Opl.hhBit7 = (s.phaseOut >> 7) & 1;
    Opl.hhBit8 = (s.phaseOut >> 8) & 1;
}

// Channels 6..8 in rhythm mode: the bass drum, then the four drums in slot order, which matters:
// the hi-hat and snare drum take phase bits of the hi-hat at this sample, the hi-hat those of
// the top cymbal at the sample before. Returns what they add to the mix.
int GenerateDrums(const SampleClock& clk, uint32_t noiseAtStart) {
    OplSlot* sl = Opl.slots;
    // The bass drum is heard through its carrier alone, whatever its connection.
    GenerateChannel(12, clk);

    auto combined = [] {
        return (Opl.hhBit2 ^ Opl.hhBit7) | (Opl.hhBit3 ^ Opl.tcBit5) | (Opl.tcBit3 ^ Opl.tcBit5);
    };
    // The noise bit a slot sees is bit i of the register at the start of the sample.
    auto noise = [noiseAtStart](int i) { return (noiseAtStart >> i) & 1; };

    OplSlot& hh = sl[SLOT_HIHAT];
    AdvanceSlot(hh, Setup[SLOT_HIHAT], clk);
    RecordHiHatBits(hh);
    uint32_t x = combined();
    hh.phaseOut = static_cast<uint16_t>((x << 9) | ((x ^ noise(SLOT_HIHAT)) ? 0xD0 : 0x34));
    // Drums are never modulated.
    hh.out = OperatorOutput(hh, Setup[SLOT_HIHAT], 0);

    OplSlot& tom = sl[SLOT_TOM];
    AdvanceSlot(tom, Setup[SLOT_TOM], clk);
    tom.out = OperatorOutput(tom, Setup[SLOT_TOM], 0);

    OplSlot& sd = sl[SLOT_SNARE];
    AdvanceSlot(sd, Setup[SLOT_SNARE], clk);
    uint32_t hh8 = Opl.hhBit8;
    sd.phaseOut = static_cast<uint16_t>((hh8 << 9) | ((hh8 ^ noise(SLOT_SNARE)) << 8));
    sd.out = OperatorOutput(sd, Setup[SLOT_SNARE], 0);

    OplSlot& tc = sl[SLOT_CYMBAL];
    AdvanceSlot(tc, Setup[SLOT_CYMBAL], clk);
    Opl.tcBit3 = (tc.phaseOut >> 3) & 1;
    Opl.tcBit5 = (tc.phaseOut >> 5) & 1;
    x = combined();
    tc.phaseOut = static_cast<uint16_t>((x << 9) | 0x80);
    tc.out = OperatorOutput(tc, Setup[SLOT_CYMBAL], 0);

    return 2 * sl[SLOT_BASS_CARRIER].out + 2 * (hh.out + sd.out) + 2 * (tom.out + tc.out);
}

// The updates at the end of every sample: LFOs, envelope timer, noise register.
void AdvanceSampleClock() {
    // 18 steps of the noise register, one per slot, in two runs of 9: within a run the new bits
    // depend only on bits already present.
    uint32_t nz = Opl.noise;
    nz = (nz >> 9) | (((nz ^ (nz >> 14)) & 0x1FF) << 14);
    nz = (nz >> 9) | (((nz ^ (nz >> 14)) & 0x1FF) << 14);
    Opl.noise = nz;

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
}

} // namespace

int OplGenerate() {
    const SampleClock clk = ClockOfThisSample();
    const uint32_t noiseAtStart = Opl.noise;

    // Channels in slot order of their operator 1; they share nothing but the clock.
    int sum = GenerateChannel(0, clk) + GenerateChannel(1, clk) + GenerateChannel(2, clk) +
              GenerateChannel(6, clk) + GenerateChannel(7, clk) + GenerateChannel(8, clk);
    if (Opl.rhythm & RHYTHM_MODE) {
        sum += GenerateDrums(clk, noiseAtStart);
    } else {
        sum += GenerateChannel(12, clk);
        sum += GenerateChannel(13, clk);
        // The hi-hat's phase bits are taken in every mode.
        RecordHiHatBits(Opl.slots[SLOT_HIHAT]);
        sum += GenerateChannel(14, clk);
    }
    if (sum > 32767) {
        sum = 32767;
    } else if (sum < -32768) {
        sum = -32768;
    }
    AdvanceSampleClock();
    return sum;
}

// --- Silence -----------------------------------------------------------------------------

namespace {

// A slot that gives no sound until a register changes: its envelope cannot leave 511.
bool SlotSilent(const OplSlot& s) {
    if (s.egLevel != 511) {
        return false;
    }
    return s.key == 0 ? s.egState == 3 : (s.egState == 0 && s.ar == 0);
}

// Where a skip starts, to tell the vibrato position of any sample j samples after it (the sample
// counter wraps at a multiple of 1024, so it may be taken as unbounded here).
struct SkipStart {
    uint64_t counter;
    unsigned vibratoPos;

    unsigned VibratoPosAt(uint64_t j) const {
        return static_cast<unsigned>(vibratoPos + ((counter + j) >> 10) - (counter >> 10)) & 7;
    }
};

// Sum of a slot's phase increments over `count` samples from sample j: constant within a
// vibrato position (1024 samples), repeating after eight of them.
uint32_t PhaseAdvance(const SlotSetup& d, const SkipStart& at, uint64_t j, uint64_t count) {
    const uint64_t end = j + count;
    uint32_t sum = 0;
    auto run = [&](uint64_t until) {
        sum += static_cast<uint32_t>(until - j) * d.phaseStep[at.VibratoPosAt(j)];
        j = until;
    };
    if (j < end) {
        // Up to the next change of vibrato position.
        uint64_t blockEnd = ((at.counter + j) | 1023) + 1 - at.counter;
        run(blockEnd < end ? blockEnd : end);
    }
    uint64_t cycles = (end - j) / 8192;
    if (cycles) {
        uint32_t cycle = 0;
        for (uint32_t step : d.phaseStep) {
            cycle += step * 1024;
        }
        sum += static_cast<uint32_t>(cycles) * cycle;
        j += cycles * 8192;
    }
    while (j < end) {
        run(j + 1024 < end ? j + 1024 : end);
    }
    return sum;
}

uint32_t PhaseOutOf(uint32_t phase) {
    return (phase >> 9) & 0x3FF;
}

// Output of a silent slot: nothing but the sign of a sine's negative half.
int SilentOutput(int modulation, uint32_t phaseOut) {
    return ((modulation + phaseOut) & 0x200) ? -1 : 0;
}

// The last two outputs of a silent modulator with feedback over `count` samples (out, prevOut
// afterwards). Its feedback input is 0 or -1 once two silent samples have passed, and moves the
// sign only at table phases 0 and 200h; elsewhere an output does not depend on the ones before,
// which lets most skips look only at their last samples.
void SilentFeedbackOutputs(OplSlot& s, const SlotSetup& d, const SkipStart& at, uint64_t count) {
    const int shift = 9 - d.feedback;
    // Follows the outputs from sample `from` on, given the two before it.
    auto follow = [&](uint64_t from, uint64_t until, int before2, int before1) {
        uint32_t phase = s.phase + PhaseAdvance(d, at, 0, from);
        for (uint64_t j = from; j < until; j++) {
            int out = SilentOutput((before2 + before1) >> shift, PhaseOutOf(phase));
            before2 = before1;
            before1 = out;
            phase += d.phaseStep[at.VibratoPosAt(j)];
        }
        s.prevOut = static_cast<int16_t>(before2);
        s.out = static_cast<int16_t>(before1);
    };
    auto free = [](uint32_t phaseOut) { return (phaseOut & 0x1FF) != 0; };

    constexpr uint64_t SHORT = 64;
    constexpr uint64_t LOOK_BACK = 8192;
    if (count <= SHORT) {
        follow(0, count, s.prevOut, s.out);
        return;
    }
    bool still = true;
    for (uint32_t step : d.phaseStep) {
        still = still && step == 0;
    }
    if (still) {
        // A constant phase: from the fifth sample on, the outputs run through a cycle of at most
        // four states, so a count of the same remainder mod 12 ends in the same state.
        follow(0, 5 + (count - 5) % 12, s.prevOut, s.out);
        return;
    }
    // The latest two neighbouring samples whose outputs follow from their phase alone.
    uint64_t j = count - 1;
    uint32_t phase = s.phase + PhaseAdvance(d, at, 0, j);
    uint32_t laterPhaseOut = PhaseOutOf(phase);
    const uint64_t lowest = count > LOOK_BACK ? count - LOOK_BACK : 2;
    while (j > lowest && j >= 3) {
        phase -= d.phaseStep[at.VibratoPosAt(j - 1)];
        uint32_t phaseOut = PhaseOutOf(phase);
        if (free(phaseOut) && free(laterPhaseOut)) {
            follow(j + 1, count, SilentOutput(0, phaseOut), SilentOutput(0, laterPhaseOut));
            return;
        }
        laterPhaseOut = phaseOut;
        j--;
    }
    follow(0, count, s.prevOut, s.out);
}

// Advances a silent chip by `count` samples. The outputs, feedback inputs and table phases are
// exact only where a later sample depends on them (the feedback of operator 1 with a sine, the
// top-cymbal phase bits); the caller generates the last three samples, which set the rest.
void FastForwardSilence(uint64_t count) {
    const SkipStart at{Opl.sampleCounter, Opl.vibratoPos};
    const bool rhythmMode = (Opl.rhythm & RHYTHM_MODE) != 0;
    for (int i = 0; i < SLOT_COUNT; i++) {
        OplSlot& s = Opl.slots[i];
        const SlotSetup& d = Setup[i];
        const bool drum = rhythmMode && d.channel >= 7;
        if (!d.carrier && !drum && d.feedback != 0 && d.wave == WaveTable[0].data()) {
            SilentFeedbackOutputs(s, d, at, count);
        }
        uint32_t lastPhase = s.phase + PhaseAdvance(d, at, 0, count - 1);
        s.phaseOut = static_cast<uint16_t>(PhaseOutOf(lastPhase));
        s.phase = lastPhase + d.phaseStep[at.VibratoPosAt(count - 1)];
        s.phaseReset = 0;
        s.egOut = 511;
        if (i == SLOT_HIHAT) {
            RecordHiHatBits(s);
        }
        if (i == SLOT_CYMBAL && rhythmMode) {
            Opl.tcBit3 = (s.phaseOut >> 3) & 1;
            Opl.tcBit5 = (s.phaseOut >> 5) & 1;
        }
    }

    for (uint64_t j = 0; j < count; j++) {
        uint32_t nz = Opl.noise;
        nz = (nz >> 9) | (((nz ^ (nz >> 14)) & 0x1FF) << 14);
        Opl.noise = (nz >> 9) | (((nz ^ (nz >> 14)) & 0x1FF) << 14);
    }

    const uint64_t counter = Opl.sampleCounter;
    const uint64_t tremoloSteps = ((counter + count) >> 6) - (counter >> 6);
    if (tremoloSteps) {
        Opl.tremoloPos = static_cast<uint8_t>((Opl.tremoloPos + tremoloSteps) % 210);
        int t = Opl.tremoloPos < 105 ? Opl.tremoloPos : 210 - Opl.tremoloPos;
        Opl.tremolo = static_cast<uint8_t>(t >> ((Opl.rhythm & RHYTHM_DEEP_TREMOLO) ? 2 : 4));
    }
    Opl.vibratoPos = static_cast<uint8_t>(at.VibratoPosAt(count));
    Opl.sampleCounter = static_cast<uint32_t>(counter + count);

    // The envelope timer advances on every other sample, starting with this one if egTick is 1.
    const uint64_t ticks = (count + Opl.egTick) / 2;
    if (ticks) {
        const uint64_t last = Opl.egTimer + ticks - 1;
        const uint64_t low = last & 0x1FFF;
        Opl.egShift = low ? static_cast<uint8_t>(std::countr_zero(low) + 1) : 0;
        Opl.egTimerLow = static_cast<uint8_t>(last & 3);
        Opl.egTimer += ticks;
    }
    Opl.egTick ^= count & 1;
}

} // namespace

int OplSilent() {
    return OplChipSilent(Opl);
}

int OplChipSilent(const OplChip& chip) {
    for (const OplSlot& s : chip.slots) {
        if (!SlotSilent(s)) {
            return 0;
        }
    }
    return 1;
}

void OplSkip(uint32_t samples) {
    // The last samples are generated: they set every output and phase bit the fast path leaves
    // out, and the feedback of each slot reaches two samples back.
    constexpr uint32_t GENERATED = 3;
    if (samples > GENERATED && OplSilent()) {
        FastForwardSilence(samples - GENERATED);
        samples = GENERATED;
    }
    for (uint32_t i = 0; i < samples; i++) {
        OplGenerate();
    }
}

namespace {

void SettleOwedSamples() {
    if (oplSamplesOwed != 0) {
        OplSkip(oplSamplesOwed);
        oplSamplesOwed = 0;
    }
}

} // namespace

int OplMixerNext() {
    if (oplSamplesOwed != 0 || OplSilent()) {
        if (++oplSamplesOwed == OPL_OWED_SETTLE_SAMPLES) {
            SettleOwedSamples();
        }
        return 0;
    }
    return OplGenerate();
}

uint8_t AdlibPortRead(uint16_t) {
    SettleOwedSamples();
    return OplReadStatus(PitNow());
}

void AdlibPortWrite(uint16_t port, uint8_t value) {
    SettleOwedSamples();
    if ((port & 1) == 0) {
        oplAddress = value;
    } else {
        OplWriteRegister(oplAddress, value, PitNow());
    }
}

bool OplStateValid(const OplChip& chip) {
    for (const OplSlot& s : chip.slots) {
        if (s.egState > 3 || s.ksl > 3 || s.mult > 15 || s.waveform > 3 || s.ar > 15 || s.dr > 15 ||
            s.rr > 15 || s.egLevel > 511 || s.egOut > 511) {
            return false;
        }
    }
    for (int c = 0; c < 9; c++) {
        if (chip.fnum[c] > 1023 || chip.block[c] > 7 || chip.feedback[c] > 7 ||
            chip.connection[c] > 1) {
            return false;
        }
    }
    return chip.noteSelect <= 1 && chip.tremoloPos < 210 && chip.vibratoPos < 8 &&
           chip.egShift <= 13 && chip.egTimerLow <= 3;
}

bool OplSamplesOwedValid(uint32_t owed) {
    return owed < OPL_OWED_SETTLE_SAMPLES;
}

// Field numbers are never used again for another field (state_fields.h).
void OplStateFields(StateFields& fields, OplChip& chip) {
    fields.Field(1, chip.fnum);
    fields.Field(2, chip.block);
    fields.Field(3, chip.keyOn);
    fields.Field(4, chip.feedback);
    fields.Field(5, chip.connection);
    fields.Field(6, chip.waveformEnable);
    fields.Field(7, chip.noteSelect);
    fields.Field(8, chip.rhythm);
    fields.Field(9, chip.sampleCounter);
    fields.Field(10, chip.tremoloPos);
    fields.Field(11, chip.tremolo);
    fields.Field(12, chip.vibratoPos);
    fields.Field(13, chip.egTimer);
    fields.Field(14, chip.egTick);
    fields.Field(15, chip.egShift);
    fields.Field(16, chip.egTimerLow);
    fields.Field(17, chip.noise, uint32_t{1});
    fields.Field(18, chip.hhBit2);
    fields.Field(19, chip.hhBit3);
    fields.Field(20, chip.hhBit7);
    fields.Field(21, chip.hhBit8);
    fields.Field(22, chip.tcBit3);
    fields.Field(23, chip.tcBit5);
    fields.Field(24, chip.timer1Reload);
    fields.Field(25, chip.timer2Reload);
    fields.Field(26, chip.timer1Running);
    fields.Field(27, chip.timer2Running);
    fields.Field(28, chip.timer1Flag);
    fields.Field(29, chip.timer2Flag);
    fields.Field(30, chip.timer1Masked);
    fields.Field(31, chip.timer2Masked);
    fields.Field(32, chip.timer1Next);
    fields.Field(33, chip.timer2Next);
    // Slot s: fields 100h x (s + 1) + 1 on.
    for (int s = 0; s < 18; s++) {
        OplSlot& slot = chip.slots[s];
        const int base = 0x100 * (s + 1);
        fields.Field(base + 1, slot.am);
        fields.Field(base + 2, slot.vib);
        fields.Field(base + 3, slot.egType);
        fields.Field(base + 4, slot.ksr);
        fields.Field(base + 5, slot.mult);
        fields.Field(base + 6, slot.ksl);
        fields.Field(base + 7, slot.tl);
        fields.Field(base + 8, slot.ar);
        fields.Field(base + 9, slot.dr);
        fields.Field(base + 10, slot.sl);
        fields.Field(base + 11, slot.rr);
        fields.Field(base + 12, slot.waveform);
        fields.Field(base + 13, slot.key);
        fields.Field(base + 14, slot.egState, uint8_t{3});
        fields.Field(base + 15, slot.phaseReset);
        fields.Field(base + 16, slot.egLevel, uint16_t{511});
        fields.Field(base + 17, slot.egOut, uint16_t{511});
        fields.Field(base + 18, slot.phase);
        fields.Field(base + 19, slot.phaseOut);
        fields.Field(base + 20, slot.out);
        fields.Field(base + 21, slot.prevOut);
        fields.Field(base + 22, slot.feedbackMod);
    }
}
