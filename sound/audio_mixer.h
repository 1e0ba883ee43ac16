// The audio timeline and the mixer: the sound card's chips mixed into output frames.
//
// The mixer turns machine time into output frames: 44,100 stereo frames per emulated second,
// frame k at PIT time floor(k x 1,193,182 / 44,100). Each frame mixes the Sound Blaster's
// digital output, the PC speaker and the OPL chip (sampled every 24 PIT ticks and interpolated
// linearly), passes a DC blocker and a gentle low-pass, and goes to a staging buffer. Staged
// frames leave in pushes of at least 256 frames for the audio output (audio_out/), which feeds
// the host's device. Frame format: signed 16-bit, left then right.
#pragma once

#include <cstdint>

#include "devices/machine_calls.h"

class StateFields;

constexpr uint32_t AUDIO_FRAMES_PER_SECOND = 44100;
// The FM chip's sample clock: one sample every 24 PIT ticks.
constexpr uint64_t AUDIO_FM_SAMPLE_PIT_TICKS = 24;
constexpr int AUDIO_STAGING_FRAMES = 2048;
constexpr int AUDIO_PUSH_MIN_FRAMES = 256;

// A mixed sample brought into 16 bits: too loud saturates rather than wraps.
inline int16_t Clamp16(int v) {
    return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

struct AudioFrame {
    int16_t left = 0;
    int16_t right = 0;
};

struct AudioMixer {
    uint64_t sampleIndex = 0; // index of the next output frame
    uint64_t oplNext = 0;     // PIT time of the next OPL sample
    uint64_t oplLast = 0;     // PIT time of the newest OPL sample
    int oplPrev = 0;          // the two newest OPL samples
    int oplCur = 0;
    float dcPrevIn = 0; // previous input of the DC blocker
    float dcState = 0;  // DC blocker output
    float lpState = 0;  // low-pass output
    int staged = 0;     // frames in the staging buffer
    AudioFrame staging[AUDIO_STAGING_FRAMES];
};

extern AudioMixer Mixer;
// What is heard, 0: DOS sound (Sound Blaster, speaker, OPL); 1: Amiga music. The host's choice
// (SetMusicSource), not the machine's: a machine start and a loaded state keep it.
extern int MixerMusicSource;

// Whether a saved timeline and filters (the fields before the staging frames) are ones the mixer
// can run on: 16-bit FM samples a sample period apart, finite filter states.
bool MixerStateValid(const AudioMixer& mixer);
// The timeline's and filters' fields in a save state (state_fields.h): not the staging frames,
// which are the last run's output on its way to the host.
void MixerStateFields(StateFields& fields, AudioMixer& mixer);

// PIT time of output frame k.
uint64_t AudioFrameTime(uint64_t k);
// Produces every output frame whose time comes before machine time `end`, pushing the staging
// buffer whenever it fills. The frame step brings the mixer up to the present in such steps,
// ending the Sound Blaster's blocks between them (AudioAdvanceTo).
void MixerProduceBefore(uint64_t end);
// Pushes the staged frames once there are AUDIO_PUSH_MIN_FRAMES or more.
void MixerPushStaged();
// Back to the start of the timeline (every game start): frame 0, nothing staged, OPL sampling
// from time 0. The filters keep their state.
void AudioTimelineReset();
// Moves up to maxFrames of the staged frames, oldest first, into `frames`; returns how many.
// The rest stay staged, in order.
int MixerTakeStaged(AudioFrame* frames, int maxFrames);

// The sources the mixer samples and where its pushes go are the machine's links
// (devices/machine_links.h).
