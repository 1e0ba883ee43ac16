// The OPL2 chip: timers and status, tone frequency, envelope timing, rhythm mode, waveforms.
#include "sound/opl2.h"

#include "tests/sound/opl2_script_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

constexpr double OPL_SAMPLE_RATE = 1193182.0 / 24.0;

void Write(uint8_t reg, uint8_t value) {
    OplWriteRegister(reg, value, 0);
}

// Register offset of slot i (the inverse of the chip's slot numbering).
uint8_t SlotOffset(int slot) {
    return static_cast<uint8_t>((slot % 6) + (slot / 6) * 8);
}

std::vector<int> Generate(int count) {
    std::vector<int> samples(count);
    for (int& s : samples) {
        s = OplGenerate();
    }
    return samples;
}

// Channel 0 as a pure sine: the modulator never attacks (attack rate 0) and is not heard; the
// carrier attacks instantly and holds full level.
void SetUpPureVoice(uint8_t fnumLow, uint8_t blockFnumHigh) {
    Write(0x20, 0x01);
    Write(0x40, 0x3F);
    Write(0x60, 0x00);
    Write(0x23, 0x21);
    Write(0x43, 0x00);
    Write(0x63, 0xF0);
    Write(0x83, 0x00);
    Write(0xC0, 0x00);
    Write(0xA0, fnumLow);
    Write(0xB0, static_cast<uint8_t>(0x20 | blockFnumHigh));
}

} // namespace

TEST(Opl2Timers, DetectionSequenceReads06ThenC6) {
    OplReset();
    const uint64_t t0 = 1000;
    OplWriteRegister(0x04, 0x60, t0);
    OplWriteRegister(0x04, 0x80, t0);
    EXPECT_EQ(OplReadStatus(t0), 0x06);
    OplWriteRegister(0x02, 0xFF, t0);
    OplWriteRegister(0x04, 0x21, t0);
    EXPECT_EQ(OplReadStatus(t0 + 95), 0x06);
    EXPECT_EQ(OplReadStatus(t0 + 96), 0xC6);
}

TEST(Opl2Timers, PeriodsMasksAndFlagReset) {
    struct Case {
        const char* name;
        uint8_t reload1, reload2, control;
        uint64_t firstFlag; // PIT ticks after the start at which the status first changes
        uint8_t status;
    };
    const Case cases[] = {
        {"timer 1, reload 0: 256 units of 96", 0x00, 0x00, 0x01, 256 * 96, 0xC0 | 0x06},
        {"timer 1, reload F0h", 0xF0, 0x00, 0x01, 16 * 96, 0xC6},
        {"timer 2, reload FEh: units of 384", 0x00, 0xFE, 0x02, 2 * 384, 0xA6},
        {"both; timer 1 first", 0xFF, 0xFF, 0x03, 96, 0xC6},
        {"timer 1 masked, timer 2 seen", 0xFF, 0xFF, 0x43, 384, 0xA6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OplReset();
        const uint64_t t0 = 5000;
        OplWriteRegister(0x02, c.reload1, t0);
        OplWriteRegister(0x03, c.reload2, t0);
        OplWriteRegister(0x04, c.control, t0);
        EXPECT_EQ(OplReadStatus(t0 + c.firstFlag - 1), 0x06);
        EXPECT_EQ(OplReadStatus(t0 + c.firstFlag), c.status);
    }
}

TEST(Opl2Timers, FlagResetKeepsMasksAndRunningPhase) {
    OplReset();
    OplWriteRegister(0x02, 0xF0, 0); // period 16 x 96 = 1536
    OplWriteRegister(0x04, 0x21, 0); // timer 1 runs, timer 2 masked
    EXPECT_EQ(OplReadStatus(1536), 0xC6);
    OplWriteRegister(0x04, 0x80, 1600);
    EXPECT_EQ(OplReadStatus(1600), 0x06);
    EXPECT_EQ(Opl.timer2Masked, 1);
    EXPECT_EQ(Opl.timer1Running, 1);
    // The timer keeps its phase: the next expiry is at 2 x 1536, not 1600 + 1536.
    EXPECT_EQ(OplReadStatus(3071), 0x06);
    EXPECT_EQ(OplReadStatus(3072), 0xC6);
    // A long silence skips the missed periods instead of queueing them.
    OplWriteRegister(0x04, 0x80, 100000);
    EXPECT_EQ(Opl.timer1Next, 101376u);
    // Restarting a running timer keeps its phase too.
    OplWriteRegister(0x04, 0x01, 100500);
    EXPECT_EQ(Opl.timer1Next, 101376u);
}

TEST(Opl2Tone, PureSineVoiceHasTheChipFrequency) {
    OplReset();
    SetUpPureVoice(0x98, (4 << 2) | 0x01); // F-number 198h, block 4
    std::vector<int> s = Generate(static_cast<int>(OPL_SAMPLE_RATE * 4));

    // Rising zero crossings, placed between samples by linear interpolation.
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 100; i + 1 < s.size(); i++) {
        if (s[i] < 0 && s[i + 1] >= 0) {
            double at = i + static_cast<double>(-s[i]) / (s[i + 1] - s[i]);
            if (first < 0) {
                first = at;
            }
            last = at;
            crossings++;
        }
    }
    ASSERT_GT(crossings, 1000);
    double hz = (crossings - 1) * OPL_SAMPLE_RATE / (last - first);
    EXPECT_NEAR(hz, 309.51, 0.01);
    // Full level: the peak is the largest value the exponential table gives.
    EXPECT_EQ(*std::max_element(s.begin(), s.end()), 4084);
    EXPECT_EQ(*std::min_element(s.begin(), s.end()), -4085);
}

TEST(Opl2Tone, ConnectionChoosesWhatIsHeard) {
    OplReset();
    SetUpPureVoice(0x98, (4 << 2) | 0x01);
    Write(0x40, 0x00);
    Write(0x60, 0xF0); // the modulator sounds too
    Write(0xB0, 0x00);
    Generate(10);
    Write(0xB0, 0x20 | (4 << 2) | 0x01);
    for (int connection : {0, 1}) {
        Write(0xC0, static_cast<uint8_t>(connection));
        for (int i = 0; i < 500; i++) {
            int sample = OplGenerate();
            int expected = Opl.slots[3].out + (connection ? Opl.slots[0].out : 0);
            ASSERT_EQ(sample, expected) << "connection " << connection << " sample " << i;
        }
    }
}

namespace {

// Samples until the slot's envelope level satisfies `done`, at most `limit`.
template <typename Done> int SamplesUntil(int slot, Done done, int limit) {
    for (int n = 1; n <= limit; n++) {
        OplGenerate();
        if (done(Opl.slots[slot].egLevel)) {
            return n;
        }
    }
    return -1;
}

} // namespace

TEST(Opl2Envelope, AttackAndReleaseFollowTheRateLaw) {
    // A rate of r with key scale ks gives the effective rate 4r + ks: its top bits (rateHi)
    // double the speed per step, its low bits (rateLo) speed it up by 4:5:6:7. At rateHi 11,
    // rateLo 0 the envelope steps once every 4 samples.
    struct Case {
        uint8_t rate;
        uint8_t ksr;       // key-scale rate on
        uint8_t blockFnum; // register B0h bits 0..4
        int rateHi, rateLo;
    };
    const Case cases[] = {
        {1, 0, 0x00, 1, 0},   {3, 0, 0x00, 3, 0},   {6, 0, 0x1C, 6, 3},   {5, 1, 0x06, 5, 3},
        {8, 1, 0x04, 8, 2},   {9, 1, 0x02, 9, 1},   {11, 0, 0x00, 11, 0}, {11, 1, 0x02, 11, 1},
        {12, 0, 0x00, 12, 0}, {12, 1, 0x07, 12, 3}, {13, 0, 0x00, 13, 0}, {14, 1, 0x02, 14, 1},
    };
    constexpr int STEPS = 504; // a decaying level jumps to 511 once it reaches 504
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << int(c.rate) << " ksr " << int(c.ksr)
                                        << " B0h " << int(c.blockFnum));
        const double stepsPerSample = (4 + c.rateLo) / 16.0 * std::ldexp(1.0, c.rateHi - 11);
        const double interval = 1 / std::min(stepsPerSample, 1.0);

        OplReset();
        Write(0x23, static_cast<uint8_t>(0x20 | (c.ksr << 4) | 0x01)); // sustaining
        Write(0x63, static_cast<uint8_t>(c.rate << 4));
        Write(0x83, static_cast<uint8_t>(0x00 | c.rate)); // sustain level 0, release c.rate
        Write(0xA0, 0x00);
        Write(0xB0, static_cast<uint8_t>(0x20 | c.blockFnum));

        int attack = SamplesUntil(
            3, [](int level) { return level == 0; }, 1 << 22);
        if (c.rateHi < 13 || (c.rateHi == 13 && c.rateLo == 0)) {
            // Up to here every attack step takes 1/8 of the remaining level plus one: 35 steps.
            double expected = 35 * interval;
            EXPECT_NEAR(attack, expected, 2 * interval + 2) << "attack";
        } else {
            // Faster rates take bigger steps as well.
            EXPECT_GT(attack, 0);
            EXPECT_LT(attack, 35);
        }
        // Sustain holds the level at 0 until the key goes off.
        int held = SamplesUntil(
            3, [](int level) { return level != 0; }, 2000);
        EXPECT_EQ(held, -1);

        Write(0xB0, c.blockFnum);
        int release = SamplesUntil(
            3, [](int level) { return level == 511; }, 1 << 23);
        double expected = STEPS / stepsPerSample;
        EXPECT_NEAR(release, expected, expected * 0.01 + 2 * interval + 2) << "release";
    }
}

TEST(Opl2Envelope, AttackRateFifteenIsInstantAndRateZeroNeverStarts) {
    OplReset();
    Write(0x23, 0x21);
    Write(0x63, 0xF0);
    Write(0xB0, 0x20);
    OplGenerate();
    EXPECT_EQ(Opl.slots[3].egLevel, 0);
    EXPECT_EQ(Opl.slots[0].egLevel, 511); // the modulator has attack rate 0
    Generate(100000);
    EXPECT_EQ(Opl.slots[0].egLevel, 511);
}

TEST(Opl2Envelope, SustainLevelFifteenSitsNextToSilence) {
    OplReset();
    Write(0x23, 0x21);
    Write(0x63, 0xF8); // instant attack, decay rate 8
    Write(0x83, 0xF5);
    EXPECT_EQ(Opl.slots[3].sl, 31);
    Write(0xB0, 0x20);
    int n = SamplesUntil(
        3, [](int) { return Opl.slots[3].egState == 2; }, 1 << 22);
    ASSERT_GT(n, 0);
    EXPECT_GE(Opl.slots[3].egLevel, 496);
    EXPECT_LT(Opl.slots[3].egLevel, 504);
}

TEST(Opl2Rhythm, DrumKeysSoundTheirSlots) {
    struct Case {
        const char* name;
        uint8_t bd;     // value of register BDh
        int keyChannel; // channel keyed through B0h, or -1
        std::vector<int> sounding;
    };
    const Case cases[] = {
        {"bass drum", 0x30, -1, {12, 15}},
        {"hi-hat", 0x21, -1, {13}},
        {"top cymbal", 0x22, -1, {17}},
        {"tom-tom", 0x24, -1, {14}},
        {"snare drum", 0x28, -1, {16}},
        {"drum bits without rhythm mode", 0x1F, -1, {}},
        {"channel 7 key in rhythm mode", 0x20, 7, {13, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OplReset();
        for (int slot = 12; slot < 18; slot++) {
            uint8_t o = SlotOffset(slot);
            Write(0x20 + o, 0x21);
            Write(0x40 + o, 0x00);
            Write(0x60 + o, 0xF0);
            Write(0x80 + o, 0x0F);
        }
        for (int ch = 6; ch < 9; ch++) {
            Write(static_cast<uint8_t>(0xA0 + ch), 0x40);
            Write(static_cast<uint8_t>(0xB0 + ch), 0x0D);
            Write(static_cast<uint8_t>(0xC0 + ch), 0x01); // the bass drum ignores it
        }
        Write(0xBD, c.bd);
        if (c.keyChannel >= 0) {
            Write(static_cast<uint8_t>(0xB0 + c.keyChannel), 0x2D);
        }
        int peak = 0;
        for (int i = 0; i < 4000; i++) {
            int sample = OplGenerate();
            if (c.bd & 0x20) {
                const OplSlot* s = Opl.slots;
                ASSERT_EQ(sample, 2 * s[15].out + 2 * (s[13].out + s[16].out) +
                                      2 * (s[14].out + s[17].out));
            }
            peak = std::max(peak, std::abs(sample));
        }
        for (int slot = 12; slot < 18; slot++) {
            bool expected =
                std::find(c.sounding.begin(), c.sounding.end(), slot) != c.sounding.end();
            EXPECT_EQ(Opl.slots[slot].egLevel == 0, expected) << "slot " << slot;
        }
        if (!c.sounding.empty()) {
            EXPECT_GT(peak, 1000);
            // Key off: the drums fall silent.
            Write(0xBD, 0x20);
            if (c.keyChannel >= 0) {
                Write(static_cast<uint8_t>(0xB0 + c.keyChannel), 0x0D);
            }
            Generate(2000);
            std::vector<int> tail = Generate(200);
            for (int v : tail) {
                EXPECT_LE(std::abs(v), 12);
            }
        }
    }
}

TEST(Opl2Rhythm, NoiseDrumsAreNotPeriodic) {
    // The hi-hat mixes the noise register into its phase: unlike a tone, its output does not
    // repeat with the period of its channel.
    OplReset();
    Write(0x20 + SlotOffset(13), 0x21);
    Write(0x60 + SlotOffset(13), 0xF0);
    Write(0xA7, 0x00);
    Write(0xB7, 0x11); // F-number 100h, block 4: a period of 256 samples
    Write(0xBD, 0x21);
    std::vector<int> s = Generate(4096);
    int differing = 0;
    for (int i = 1024; i < 2048; i++) {
        differing += s[i] != s[i + 256];
    }
    EXPECT_GT(differing, 100);
}

TEST(Opl2Waveforms, SelectOnlyWhileRegister01Bit5IsSet) {
    // Over a whole number of periods: the share of zero samples and of negative samples.
    struct Case {
        uint8_t waveform;
        double zeroShare;   // with waveforms enabled
        int humpsPerPeriod; // runs of non-zero samples per period
    };
    const Case cases[] = {{1, 0.5, 1}, {2, 0.0, 0}, {3, 0.5, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "waveform " << int(c.waveform));
        OplReset();
        SetUpPureVoice(0x00, (4 << 2) | 0x02); // F-number 200h: period 128 samples
        Write(0xE3, c.waveform);
        Generate(1000);

        auto measure = [](int& negatives, int& zeros, int& humps) {
            std::vector<int> s = Generate(128 * 64);
            negatives = zeros = humps = 0;
            for (size_t i = 0; i < s.size(); i++) {
                negatives += s[i] < 0;
                zeros += s[i] == 0;
                humps += s[i] != 0 && s[(i + s.size() - 1) % s.size()] == 0;
            }
        };
        int negatives, zeros, humps;
        measure(negatives, zeros, humps);
        EXPECT_GT(negatives, 128 * 64 * 0.45) << "plain sine before register 01h";

        Write(0x01, 0x20);
        measure(negatives, zeros, humps);
        EXPECT_EQ(negatives, 0);
        EXPECT_NEAR(zeros / (128.0 * 64), c.zeroShare, 0.03);
        EXPECT_EQ(humps, c.humpsPerPeriod * 64);

        Write(0x01, 0x00);
        measure(negatives, zeros, humps);
        EXPECT_GT(negatives, 128 * 64 * 0.45) << "sine again";
    }
}

TEST(Opl2Registers, UnnamedSlotOffsetsAndRegistersAreIgnored) {
    OplReset();
    for (uint8_t reg :
         {0x26, 0x27, 0x2E, 0x36, 0x3F, 0x46, 0x67, 0x96, 0xF6, 0xA9, 0xB9, 0xC9, 0x05, 0x00}) {
        Write(reg, 0xFF);
    }
    for (const OplSlot& s : Opl.slots) {
        EXPECT_EQ(s.am + s.vib + s.egType + s.ksr + s.mult + s.ksl + s.tl + s.ar + s.dr + s.sl +
                      s.rr + s.waveform + s.key,
                  0);
    }
    for (int c = 0; c < 9; c++) {
        EXPECT_EQ(Opl.fnum[c] + Opl.block[c] + Opl.keyOn[c] + Opl.feedback[c] + Opl.connection[c],
                  0);
    }
    EXPECT_EQ(Opl.waveformEnable + Opl.noteSelect + Opl.rhythm + Opl.timer1Reload, 0);
}

TEST(Opl2Synthesis, ScriptOutputIsUnchanged) {
    const uint64_t digest = OplScriptDigest({OplReset, Write, OplGenerate});
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(digest));
    EXPECT_EQ(digest, OPL_SCRIPT_DIGEST) << "digest of this build: " << text;
}

namespace {

// Generates until every slot is silent; false when that does not happen within `limit` samples.
bool GenerateUntilSilent(int limit) {
    for (int i = 0; i < limit; i++) {
        if (OplSilent()) {
            return true;
        }
        OplGenerate();
    }
    return OplSilent();
}

// Nine voices with feedback on every modulator, some with vibrato and tremolo, both connections,
// played and released; `extra` more samples put the LFOs and the envelope timer anywhere.
void ReleasedMelody(bool waveforms, int extra) {
    OplReset();
    Write(0x01, waveforms ? 0x20 : 0x00);
    Write(0xBD, 0xC0);
    for (int c = 0; c < 9; c++) {
        uint8_t mod = SlotOffset((c % 3) + (c / 3) * 6);
        Write(0x20 + mod, static_cast<uint8_t>(0x01 | ((c & 1) ? 0xC0 : 0)));
        Write(0x23 + mod, static_cast<uint8_t>(0x02 | ((c & 2) ? 0x40 : 0)));
        Write(0x60 + mod, 0xF4);
        Write(0x63 + mod, 0xF4);
        Write(0x80 + mod, 0x2C);
        Write(0x83 + mod, 0x2C);
        Write(0xE0 + mod, static_cast<uint8_t>(c & 3));
        Write(static_cast<uint8_t>(0xC0 + c), static_cast<uint8_t>((1 + c % 7) << 1 | (c == 4)));
        uint16_t fnum = static_cast<uint16_t>(0x120 + c * 71);
        Write(static_cast<uint8_t>(0xA0 + c), static_cast<uint8_t>(fnum));
        Write(static_cast<uint8_t>(0xB0 + c),
              static_cast<uint8_t>(0x20 | ((2 + c % 5) << 2) | (fnum >> 8)));
    }
    Generate(3000);
    for (int c = 0; c < 9; c++) {
        Write(static_cast<uint8_t>(0xB0 + c), 0x10);
    }
    GenerateUntilSilent(200000);
    Generate(extra);
}

// The drums played and released in rhythm mode: the hi-hat and top cymbal share phase bits.
void ReleasedDrums() {
    OplReset();
    for (int slot = 12; slot < 18; slot++) {
        uint8_t o = SlotOffset(slot);
        Write(0x20 + o, 0x03);
        Write(0x60 + o, 0xF6);
        Write(0x80 + o, 0x0C);
    }
    for (int c = 6; c < 9; c++) {
        Write(static_cast<uint8_t>(0xA0 + c), 0x57);
        Write(static_cast<uint8_t>(0xB0 + c), 0x0E);
        Write(static_cast<uint8_t>(0xC0 + c), 0x0A);
    }
    Write(0xBD, 0x3F);
    Generate(2000);
    Write(0xBD, 0x20);
    GenerateUntilSilent(200000);
    Generate(77);
}

// Operator 1 of channel 1 with feedback and multiplier 8, never keyed, left to run `samples`
// samples at the given block and F-number, then held where it is by F-number 0 if `hold`. With
// F-number 200h and block 7 its phase moves by half a cycle per sample. At table phases 0 and
// 200h the feedback decides the sign of a silent slot.
void FeedbackPhase(uint8_t blockFnumHigh, uint8_t fnumLow, int samples, bool hold) {
    OplReset();
    Write(0xC1, 0x0A);
    Write(0x21, 0x08);
    Write(0xA1, fnumLow);
    Write(0xB1, blockFnumHigh);
    Generate(samples);
    if (hold) {
        Write(0xA1, 0x00);
        Write(0xB1, 0x00);
    }
}

// Operator 1 with full feedback keyed with attack rate 0: the key-on sets its phase to 0, the
// F-number 0 keeps it there, and it can never sound.
void KeyedWithAttackRateZero() {
    OplReset();
    Write(0xC0, 0x0E);
    Write(0x20, 0x01);
    Write(0xB0, 0x20);
    Generate(5);
}

} // namespace

TEST(Opl2Silence, SilentOnlyWhileNoEnvelopeCanOpen) {
    OplReset();
    EXPECT_TRUE(OplSilent()) << "after reset";
    Write(0x23, 0x01);
    Write(0x63, 0xF0);
    Write(0x83, 0x0F);
    Write(0xB0, 0x20);
    EXPECT_FALSE(OplSilent()) << "a key-on is noticed by the next sample";
    Generate(10);
    EXPECT_FALSE(OplSilent()) << "sounding";
    Write(0xB0, 0x00);
    EXPECT_FALSE(OplSilent()) << "key off, still releasing";
    EXPECT_TRUE(GenerateUntilSilent(1000)) << "released";
    // The modulator of channel 0 has attack rate 0: keyed, it can never open.
    Write(0x63, 0x00);
    Write(0xB0, 0x20);
    Generate(2);
    EXPECT_TRUE(OplSilent()) << "keyed with attack rate 0";
    Write(0xBD, 0x21);
    EXPECT_FALSE(OplSilent()) << "hi-hat keyed";
}

TEST(Opl2Silence, SkipLeavesTheStateOfGeneratedSamples) {
    struct Scene {
        const char* name;
        void (*setUp)();
        bool silent;
    };
    const Scene scenes[] = {
        {"fresh chip", [] { OplReset(); }, true},
        {"melody released", [] { ReleasedMelody(false, 0); }, true},
        {"melody released, waveforms, later sample", [] { ReleasedMelody(true, 4321); }, true},
        {"drums released", ReleasedDrums, true},
        {"keyed with attack rate 0", KeyedWithAttackRateZero, true},
        {"feedback, half a cycle per sample", [] { FeedbackPhase(0x1E, 0x00, 1, false); }, true},
        {"feedback, phase held at 0", [] { FeedbackPhase(0x1E, 0x00, 6, true); }, true},
        {"feedback, phase held at 200h", [] { FeedbackPhase(0x1E, 0x00, 5, true); }, true},
        // F-number 10h at block 0, multiplier 8: 64 units a sample, eight samples a table phase.
        {"feedback, slow phase", [] { FeedbackPhase(0x00, 0x10, 0, false); }, true},
        {"still releasing: generated instead",
         [] {
             ReleasedMelody(false, 0);
             Write(0xB0, 0x31);
             Generate(20);
             Write(0xB0, 0x11);
         },
         false},
    };
    const uint32_t lengths[] = {0,    1,    3,    4,    5,    6,    64,   65,    66,   1023,
                                1024, 1025, 4100, 4103, 8191, 8192, 8200, 20000, 70001};
    constexpr int AFTER = 2000;
    for (const Scene& scene : scenes) {
        scene.setUp();
        ASSERT_EQ(OplSilent() != 0, scene.silent) << scene.name;
        const OplChip start = Opl;
        for (uint32_t n : lengths) {
            SCOPED_TRACE(testing::Message() << scene.name << ", " << n << " samples");
            Opl = start;
            Generate(static_cast<int>(n));
            const OplChip generated = Opl;
            const std::vector<int> expected = Generate(AFTER);

            Opl = start;
            OplSkip(n);
            EXPECT_TRUE(Opl == generated);
            EXPECT_EQ(Generate(AFTER), expected);
        }
    }
}

namespace {

// Frequency of a sounding sine in samples [from, to), in cycles per sample: from its first and
// last rising zero crossings, placed between samples by linear interpolation.
double CyclesPerSample(const std::vector<int>& s, size_t from, size_t to) {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from; i + 1 < to; i++) {
        if (s[i] < 0 && s[i + 1] >= 0) {
            double at = i + static_cast<double>(-s[i]) / (s[i + 1] - s[i]);
            if (first < 0) {
                first = at;
            }
            last = at;
            crossings++;
        }
    }
    return crossings > 1 ? (crossings - 1) / (last - first) : 0;
}

// Largest sample in [from, to).
int Peak(const std::vector<int>& s, size_t from, size_t to) {
    return *std::max_element(s.begin() + from, s.begin() + to);
}

double Decibels(double ratio) {
    return 20 * std::log10(ratio);
}

} // namespace

TEST(Opl2Feedback, OperatorOneFollowsItsFeedbackDepth) {
    // With feedback FB, operator 1 is y = sin(phase + beta (y1 + y2) / 2), where y1 and y2 are
    // its two previous outputs (full scale 4096) and beta is 0 for FB 0, else pi/16 x 2^(FB - 1)
    // (pi/16 up to 4 pi). Heard alone (connection 1; operator 2 never attacks), each sample
    // follows from the two before within the chip's 10-bit phase.
    constexpr int FNUM = 0x2A4, BLOCK = 4; // a period of 97 samples
    constexpr double CYCLES_PER_SAMPLE = FNUM * (1 << BLOCK) / 1048576.0;
    const double pi = std::numbers::pi;
    for (int fb = 0; fb < 8; fb++) {
        SCOPED_TRACE(testing::Message() << "feedback " << fb);
        OplReset();
        Write(0x20, 0x21);
        Write(0x60, 0xF0);
        Write(0x23, 0x01);
        Write(0xC0, static_cast<uint8_t>((fb << 1) | 1));
        Write(0xA0, FNUM & 0xFF);
        Write(0xB0, 0x20 | (BLOCK << 2) | (FNUM >> 8));
        const std::vector<int> s = Generate(3000);
        const double beta = fb ? pi / 16 * std::ldexp(1.0, fb - 1) : 0;
        double worst = 0;
        for (size_t k = 3; k < s.size(); k++) {
            double modulation = beta * (s[k - 1] + s[k - 2]) / 2 / 4096;
            double y = std::sin(2 * pi * k * CYCLES_PER_SAMPLE + modulation);
            worst = std::max(worst, std::abs(s[k] / 4085.0 - y));
        }
        EXPECT_LT(worst, 0.02);
    }
}

TEST(Opl2Vibrato, FNumberSwingsUpThenDownInEightSteps) {
    // The vibrato holds each of its eight positions for 1024 samples (6.1 Hz in all) and moves
    // the F-number by up to 7/1024 of it with register BDh bit 6 (about 12 cents), by up to
    // 3/1024 without: up first, then down. Offsets for F-number 3C0h, position by position:
    struct Case {
        uint8_t bd;
        int offset[8];
    };
    const Case cases[] = {
        {0x40, {0, 3, 7, 3, 0, -3, -7, -3}},
        {0x00, {0, 1, 3, 1, 0, -1, -3, -1}},
    };
    constexpr int FNUM = 0x3C0, BLOCK = 5; // a period of 34 samples
    for (const Case& c : cases) {
        OplReset();
        Write(0xBD, c.bd);
        SetUpPureVoice(FNUM & 0xFF, (BLOCK << 2) | (FNUM >> 8));
        Write(0x23, 0x61); // vibrato on the carrier
        const std::vector<int> s = Generate(8 * 1024);
        for (int pos = 0; pos < 8; pos++) {
            SCOPED_TRACE(testing::Message() << "BDh " << int(c.bd) << ", position " << pos);
            double cycles = CyclesPerSample(s, pos * 1024 + 40, pos * 1024 + 1000);
            double fnum = cycles * 1048576.0 / (1 << BLOCK);
            EXPECT_NEAR(fnum, FNUM + c.offset[pos], 0.25);
        }
    }
}

TEST(Opl2Tremolo, DepthFollowsRegisterBDhBit7) {
    // The tremolo swings the level over 13,440 samples (3.7 Hz) by 4.8 dB with register BDh bit
    // 7, by 1 dB without, within one envelope step (0.19 dB).
    struct Case {
        uint8_t bd;
        double depthDb;
    };
    const Case cases[] = {{0x80, 4.8}, {0x00, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "BDh " << int(c.bd));
        OplReset();
        Write(0xBD, c.bd);
        SetUpPureVoice(0x00, (6 << 2) | 0x02); // F-number 200h, block 6: 32 samples a period
        Write(0x23, 0xA1);                     // tremolo on the carrier
        const std::vector<int> s = Generate(210 * 64);
        // The tremolo level changes every 64 samples; each run holds two crests.
        int loudest = 0, quietest = 1 << 16;
        for (size_t from = 64; from < s.size(); from += 64) {
            int peak = Peak(s, from, from + 64);
            loudest = std::max(loudest, peak);
            quietest = std::min(quietest, peak);
        }
        EXPECT_NEAR(Decibels(static_cast<double>(loudest) / quietest), c.depthDb, 0.19);
    }
}

TEST(Opl2KeyScaleLevel, AttenuationPerOctave) {
    // Register 40h bits 7 and 6 in the chip's order: 01 gives 3 dB per octave, 10 gives 1.5,
    // 11 gives 6, 00 none. An octave higher (block 3 to 4, same F-number) is quieter by that.
    struct Case {
        uint8_t reg40;
        double dbPerOctave;
    };
    const Case cases[] = {{0x00, 0.0}, {0x40, 3.0}, {0x80, 1.5}, {0xC0, 6.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "40h = " << int(c.reg40));
        int peaks[2];
        for (int octave = 0; octave < 2; octave++) {
            OplReset();
            SetUpPureVoice(0xC0, static_cast<uint8_t>(((3 + octave) << 2) | 0x03)); // F 3C0h
            Write(0x43, c.reg40);
            const std::vector<int> s = Generate(4096);
            peaks[octave] = Peak(s, 16, s.size());
        }
        EXPECT_NEAR(Decibels(static_cast<double>(peaks[0]) / peaks[1]), c.dbPerOctave, 0.1);
    }
}
