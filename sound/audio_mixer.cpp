#include "sound/audio_mixer.h"

#include <cstdio>

#include "devices/state_values.h"
#include "state/state_fields.h"

AudioMixer Mixer;
int MixerMusicSource = 0;

namespace {

constexpr int SPEAKER_LEVEL = 3000;
// Below this period (about 30 HZ) the speaker is inaudible and would only alias.
constexpr uint32_t SPEAKER_MIN_PERIOD = 40;
constexpr int OPL_GAIN = 6;
// DC blocker pole (a cut-off of about 20 Hz) and the low-pass step (a mild treble cut that
// softens the unfiltered DAC and speaker edges).
constexpr float DC_POLE = 0.99715f;
constexpr float LOW_PASS_STEP = 0.575f;

void ProduceFrame(uint64_t t) {
    int d = AudioDigitalAt(t);

    if (uint64_t p = AudioSpeakerPeriod(); p > SPEAKER_MIN_PERIOD) {
        d += ((t % p) * 2 / p == 1) ? SPEAKER_LEVEL : -SPEAKER_LEVEL;
    }

    AudioMixer& m = Mixer;
    while (m.oplNext <= t) {
        m.oplPrev = m.oplCur;
        m.oplCur = AudioFmNext();
        m.oplLast = m.oplNext;
        m.oplNext += AUDIO_FM_SAMPLE_PIT_TICKS;
    }
    int v = m.oplPrev + (m.oplCur - m.oplPrev) * static_cast<int>(t - m.oplLast) /
                            static_cast<int>(AUDIO_FM_SAMPLE_PIT_TICKS);

    float x = static_cast<float>(d + OPL_GAIN * v);
    m.dcState = (x - m.dcPrevIn) + DC_POLE * m.dcState;
    m.dcPrevIn = x;
    m.lpState = m.lpState + (m.dcState - m.lpState) * LOW_PASS_STEP;
    int mono = static_cast<int>(m.lpState);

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
}

void MixerProduceBefore(uint64_t end) {
    for (uint64_t t = AudioFrameTime(Mixer.sampleIndex); t < end;
         t = AudioFrameTime(Mixer.sampleIndex)) {
        ProduceFrame(t);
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
