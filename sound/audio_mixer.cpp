#include "sound/audio_mixer.h"

#include <cstdio>

#include "devices/state_values.h"
#include "sound/mixer_kernels.h"
#include "state/state_fields.h"

AudioMixer Mixer;
MixerFilters MixerFilter;
int MixerMusicSource = 0;

namespace {

constexpr int SPEAKER_LEVEL = 3000;
// Below this period (about 30 HZ) the speaker is inaudible.
constexpr uint32_t SPEAKER_MIN_PERIOD = 40;
constexpr int OPL_GAIN = 6;
// DC blocker pole (a cut-off of about 20 Hz).
constexpr float DC_POLE = 0.99715f;
// The limiter: below the knee (above the Sound Blaster's and the speaker's loudest together)
// the mix passes untouched; above it the mix's peak is mapped smoothly under the ceiling (a
// curve that approaches the ceiling and never reaches it). The peak follows a louder sample at
// once and falls back by 1/4096 a frame (93 ms).
constexpr int64_t LIMITER_KNEE = 26624;
constexpr int64_t LIMITER_CEILING = 32512;
constexpr int LIMITER_RELEASE_SHIFT = 12;
// The largest mix a frame can carry into the DC blocker, far beyond what the sources make.
constexpr int64_t MIX_LIMIT = int64_t{1} << 24;

constexpr uint32_t RING_MASK = AUDIO_KERNEL_RING - 1;
static_assert((AUDIO_KERNEL_RING & RING_MASK) == 0);
static_assert(AUDIO_KERNEL_RING >= 2 * AUDIO_KERNEL_DELAY + 1);
// A kernel row reaches frames floor(position) - (MIXER_KERNEL_TAPS / 2 - 1) on.
constexpr int KERNEL_LEAD = MIXER_KERNEL_TAPS / 2 - 1;
static_assert(AUDIO_KERNEL_DELAY == KERNEL_LEAD + 2);
// The position's fraction: 32 bits, the top ones the kernel's phase, the next 8 the weight
// between two phases.
constexpr int PHASE_BITS = 7;
static_assert(MIXER_KERNEL_PHASES == 1 << PHASE_BITS);
constexpr int WEIGHT_BITS = 8;

// A position on the output's time line, in frames: a whole frame number and a 32-bit fraction.
struct FramePosition {
    uint64_t frame;
    uint32_t fraction;
};

// Where whole PIT tick t falls, exactly but for the fraction's last bit.
FramePosition PositionOfTick(uint64_t t) {
    const uint64_t scaled = t * AUDIO_FRAMES_PER_SECOND;
    const uint64_t rest = scaled % PIT_TICKS_PER_SECOND;
    return {scaled / PIT_TICKS_PER_SECOND,
            static_cast<uint32_t>((rest << 32) / PIT_TICKS_PER_SECOND)};
}

// Where DMA sample n of a block begins: blockStart + n x 1,193,182 / rate ticks.
FramePosition PositionOfSample(uint64_t blockStart, uint32_t n, uint32_t rate) {
    FramePosition at = PositionOfTick(blockStart);
    const uint64_t scaled = uint64_t{n} * AUDIO_FRAMES_PER_SECOND;
    const uint64_t fraction = uint64_t{at.fraction} + (((scaled % rate) << 32) / rate);
    at.frame += scaled / rate + (fraction >> 32);
    at.fraction = static_cast<uint32_t>(fraction);
    return at;
}

// Adds `amount` times the kernel row for `at` to the frames it reaches. The row is interpolated
// between the two nearest phases; its last tap takes what the rounding left, so that the row sums
// to exactly `rowSum`.
void AddKernel(int64_t* pending, const int32_t (*kernel)[MIXER_KERNEL_TAPS], int64_t rowSum,
               FramePosition at, int64_t amount) {
    const uint32_t phase = at.fraction >> (32 - PHASE_BITS);
    const int32_t weight =
        static_cast<int32_t>((at.fraction >> (32 - PHASE_BITS - WEIGHT_BITS)) & 0xFF);
    const int32_t* a = kernel[phase];
    const int32_t* b = kernel[phase + 1];
    const uint64_t first = at.frame - KERNEL_LEAD;
    int64_t sum = 0;
    for (int j = 0; j < MIXER_KERNEL_TAPS - 1; j++) {
        const int32_t tap = a[j] + (((b[j] - a[j]) * weight) >> WEIGHT_BITS);
        sum += tap;
        pending[(first + j) & RING_MASK] += amount * tap;
    }
    pending[(first + MIXER_KERNEL_TAPS - 1) & RING_MASK] += amount * (rowSum - sum);
}

void AddStep(FramePosition at, int delta) {
    AddKernel(MixerFilter.stepPending, MIXER_STEP_KERNEL, MIXER_KERNEL_ONE, at, delta);
}

// The Sound Blaster's level changes at the ticks from..to.
void PlaceDigitalSteps(uint64_t from, uint64_t to) {
    MixerFilters& f = MixerFilter;
    for (uint64_t t = from; t <= to;) {
        const DigitalRun run = AudioDigitalRunAt(t);
        if (run.level != f.digitalLevel) {
            // A DMA sample starts at its own time, to a fraction of a tick; any other change
            // (a command, which brings the mixer up to its own tick first) where the mixer
            // first sees it.
            const FramePosition at = run.rate != 0 && run.since == t
                                         ? PositionOfSample(run.blockStart, run.sample, run.rate)
                                         : PositionOfTick(t);
            AddStep(at, run.level - f.digitalLevel);
            f.digitalLevel = run.level;
        }
        t = run.next;
    }
}

// The speaker's: a square wave, low in the first half of each period of absolute time and high
// in the second.
void PlaceSpeakerSteps(uint64_t from, uint64_t to) {
    MixerFilters& f = MixerFilter;
    const uint64_t p = AudioSpeakerPeriod();
    if (p <= SPEAKER_MIN_PERIOD) {
        if (f.speakerLevel != 0) {
            AddStep(PositionOfTick(from), -f.speakerLevel);
            f.speakerLevel = 0;
        }
        return;
    }
    const uint64_t half = (p + 1) / 2; // the first phase of the high half
    for (uint64_t t = from; t <= to;) {
        const uint64_t r = t % p;
        const int level = r >= half ? SPEAKER_LEVEL : -SPEAKER_LEVEL;
        if (level != f.speakerLevel) {
            AddStep(PositionOfTick(t), level - f.speakerLevel);
            f.speakerLevel = level;
        }
        t += r < half ? half - r : p - r;
    }
}

void PlaceStepsThrough(uint64_t to) {
    MixerFilters& f = MixerFilter;
    if (to < f.stepsFrom) {
        return;
    }
    PlaceDigitalSteps(f.stepsFrom, to);
    PlaceSpeakerSteps(f.stepsFrom, to);
    f.stepsFrom = to + 1;
}

int Limit(int x) {
    MixerFilters& f = MixerFilter;
    const int64_t magnitude = x < 0 ? -int64_t{x} : x;
    const int64_t fallen = f.limiterPeak - (f.limiterPeak >> LIMITER_RELEASE_SHIFT);
    f.limiterPeak = magnitude > fallen ? magnitude : fallen;
    if (f.limiterPeak <= LIMITER_KNEE) {
        return x;
    }
    const int64_t over = f.limiterPeak - LIMITER_KNEE;
    constexpr int64_t room = LIMITER_CEILING - LIMITER_KNEE;
    const int64_t peakOut = LIMITER_KNEE + room * over / (room + over);
    return static_cast<int>(x * peakOut / f.limiterPeak);
}

void ProduceFrame(uint64_t k, uint64_t t) {
    AudioMixer& m = Mixer;
    MixerFilters& f = MixerFilter;
    PlaceStepsThrough(t);

    while (m.oplNext <= t) {
        m.oplPrev = m.oplCur;
        m.oplCur = AudioFmNext();
        m.oplLast = m.oplNext;
        m.oplNext += AUDIO_FM_SAMPLE_PIT_TICKS;
        if (m.oplCur != 0) {
            AddKernel(f.fmPending, MIXER_IMPULSE_KERNEL, MIXER_IMPULSE_SUM,
                      PositionOfTick(m.oplLast), m.oplCur);
        }
    }

    // The frame nothing later reaches any more.
    const auto slot = static_cast<uint32_t>((k - AUDIO_KERNEL_DELAY) & RING_MASK);
    f.stepSum += f.stepPending[slot];
    int64_t mix = f.stepSum + OPL_GAIN * f.fmPending[slot];
    f.stepPending[slot] = 0;
    f.fmPending[slot] = 0;
    mix = (mix + MIXER_KERNEL_ONE / 2) >> MIXER_KERNEL_ONE_BITS;
    mix = mix > MIX_LIMIT ? MIX_LIMIT : (mix < -MIX_LIMIT ? -MIX_LIMIT : mix);

    float x = static_cast<float>(mix);
    m.dcState = (x - m.dcPrevIn) + DC_POLE * m.dcState;
    m.dcPrevIn = x;
    const float limited = m.dcState > MIX_LIMIT    ? MIX_LIMIT
                          : m.dcState < -MIX_LIMIT ? -MIX_LIMIT
                                                   : m.dcState;
    int mono = Limit(static_cast<int>(limited));

    // The Amiga player runs for every frame whichever source is heard, so that it keeps time
    // with the machine.
    AudioFrame amiga = AudioAmigaNext();

    AudioFrame frame;
    if (MixerMusicSource == 1) {
        frame = amiga;
    } else {
        frame.left = Clamp16(mono);
        frame.right = frame.left;
    }
    m.staging[m.staged++] = frame;
    if (m.staged == AUDIO_STAGING_FRAMES) {
        MixerFramesOut(m.staging, m.staged);
        m.staged = 0;
    }
    m.sampleIndex++;
}

} // namespace

uint64_t AudioFrameTime(uint64_t k) {
    // Split like PitNow so that the product never overflows.
    return (k / AUDIO_FRAMES_PER_SECOND) * PIT_TICKS_PER_SECOND +
           (k % AUDIO_FRAMES_PER_SECOND) * PIT_TICKS_PER_SECOND / AUDIO_FRAMES_PER_SECOND;
}

void AudioTimelineReset() {
    Mixer.sampleIndex = 0;
    Mixer.staged = 0;
    Mixer.oplNext = 0;
    Mixer.oplLast = 0;
    Mixer.oplPrev = 0;
    Mixer.oplCur = 0;
    Mixer.lpState = 0;
    MixerFilter = MixerFilters{};
}

void MixerProduceBefore(uint64_t end) {
    for (uint64_t t = AudioFrameTime(Mixer.sampleIndex); t < end;
         t = AudioFrameTime(Mixer.sampleIndex)) {
        ProduceFrame(Mixer.sampleIndex, t);
    }
    // The changes before `end` are the sources' as they stand now: a Sound Blaster block that
    // ends at `end` has its last samples placed before the next one replaces them.
    if (end > 0) {
        PlaceStepsThrough(end - 1);
    }
}

void MixerPushStaged() {
    if (Mixer.staged >= AUDIO_PUSH_MIN_FRAMES) {
        MixerFramesOut(Mixer.staging, Mixer.staged);
        Mixer.staged = 0;
    }
}

int MixerTakeStaged(AudioFrame* frames, int maxFrames) {
    const int taken = Mixer.staged < maxFrames ? Mixer.staged : maxFrames;
    for (int i = 0; i < taken; i++) {
        frames[i] = Mixer.staging[i];
    }
    // Whatever did not fit stays staged, in order.
    for (int i = taken; i < Mixer.staged; i++) {
        Mixer.staging[i - taken] = Mixer.staging[i];
    }
    Mixer.staged -= taken;
    return taken;
}

namespace {

bool Sample16(int value) {
    return value >= -32768 && value <= 32767;
}

// Far beyond any sum the kernels make of the sources' levels, and far from overflowing.
constexpr int64_t PENDING_LIMIT = int64_t{1} << 48;

bool PendingValid(int64_t value) {
    return value > -PENDING_LIMIT && value < PENDING_LIMIT;
}

} // namespace

bool MixerStateValid(const AudioMixer& mixer) {
    // The FM samples are the chip's 16-bit output, the newer one a sample period after the
    // older (or both still at the start).
    if (!Sample16(mixer.oplPrev) || !Sample16(mixer.oplCur) ||
        (mixer.oplNext != mixer.oplLast + AUDIO_FM_SAMPLE_PIT_TICKS &&
         (mixer.oplNext != 0 || mixer.oplLast != 0))) {
        return false;
    }
    return StateFloatValid(mixer.dcPrevIn) && StateFloatValid(mixer.dcState) &&
           StateFloatValid(mixer.lpState);
}

bool MixerFiltersStateValid(const MixerFilters& filters) {
    for (int i = 0; i < AUDIO_KERNEL_RING; i++) {
        if (!PendingValid(filters.stepPending[i]) || !PendingValid(filters.fmPending[i])) {
            return false;
        }
    }
    // The card's levels are (byte - 128) x 200 or x 160; the speaker's are +-3000 or 0.
    const bool digital = filters.digitalLevel >= -128 * 200 && filters.digitalLevel <= 127 * 200;
    const bool speaker = filters.speakerLevel == 0 || filters.speakerLevel == SPEAKER_LEVEL ||
                         filters.speakerLevel == -SPEAKER_LEVEL;
    return digital && speaker && PendingValid(filters.stepSum) && filters.limiterPeak >= 0 &&
           filters.limiterPeak <= MIX_LIMIT * 2;
}

// Field numbers are never used again for another field (state_fields.h).
void MixerFiltersStateFields(StateFields& fields, MixerFilters& filters) {
    fields.Field(1, filters.stepPending);
    fields.Field(2, filters.fmPending);
    fields.Field(3, filters.stepSum);
    fields.Field(4, filters.stepsFrom);
    fields.Field(5, filters.digitalLevel);
    fields.Field(6, filters.speakerLevel);
    fields.Field(7, filters.limiterPeak);
}

// Field numbers are never used again for another field (state_fields.h).
void MixerStateFields(StateFields& fields, AudioMixer& mixer) {
    fields.Field(1, mixer.sampleIndex);
    fields.Field(2, mixer.oplNext);
    fields.Field(3, mixer.oplLast);
    fields.Field(4, mixer.oplPrev);
    fields.Field(5, mixer.oplCur);
    // 6 was the music heard, which is the host's choice.
    fields.Field(7, mixer.dcPrevIn);
    fields.Field(8, mixer.dcState);
    fields.Field(9, mixer.lpState);
}
