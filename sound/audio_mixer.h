// The audio timeline and the mixer: the sound card's chips mixed into output frames.
//
// The mixer turns machine time into output frames: 44,100 stereo frames per emulated second,
// frame k at PIT time floor(k x 1,193,182 / 44,100). The sources reach the frames band-limited,
// through a windowed-sinc kernel 48 frames wide (sound/mixer_kernels.h), so that nothing above
// the output's 22,050 Hz folds back into what is heard:
// - the Sound Blaster's digital output and the PC speaker are levels that step: every change of
//   level, at its own time (a DMA sample's to a fraction of a PIT tick; a command's, such as a
//   direct DAC write or the speaker's gate, at the tick it comes, as the card and the timer bring
//   the mixer up to it first), is spread as a band-limited step over the frames around it;
// - the OPL chip's samples (one every 24 PIT ticks, 49,715.9 Hz) are spread as band-limited
//   impulses: a polyphase resampler from the chip's rate to the output's.
// A frame is complete once nothing later can reach it, AUDIO_KERNEL_DELAY frames on: the sound
// is heard that much (0.57 ms) after its machine time. The mix then passes a DC blocker and a
// soft limiter, which keeps it under full scale without clipping, and goes to a staging buffer.
// Staged frames leave in pushes of at least 256 frames for the audio output (audio_out/), which
// feeds the host's device. Frame format: signed 16-bit, left then right.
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

// The Sound Blaster's output as the mixer follows it (AudioDigitalRunAt): a level, the tick it
// may next change at, and while a DMA block plays the exact time its sample began,
// blockStart + sample x 1,193,182 / rate PIT ticks, first heard at the whole tick `since`.
struct DigitalRun {
    int level = 0;
    uint64_t next = 0; // TIME_NONE: the level holds until something else changes it
    uint32_t rate = 0; // 0: no DMA sample
    uint32_t sample = 0;
    uint64_t blockStart = 0;
    uint64_t since = 0;
};

// The ring of frames the kernels reach into, and how many frames a frame is complete after its
// machine time (half the kernel, and one for an event later in the frame's own PIT tick).
constexpr int AUDIO_KERNEL_RING = 64;
constexpr int AUDIO_KERNEL_DELAY = 25;

struct AudioMixer {
    uint64_t sampleIndex = 0; // index of the next output frame
    uint64_t oplNext = 0;     // PIT time of the next OPL sample
    uint64_t oplLast = 0;     // PIT time of the newest OPL sample
    int oplPrev = 0;          // the two newest OPL samples
    int oplCur = 0;
    float dcPrevIn = 0; // previous input of the DC blocker
    float dcState = 0;  // DC blocker output
    float lpState = 0;  // the low-pass of point-sampled sources: none is needed now, always 0
    int staged = 0;     // frames in the staging buffer
    AudioFrame staging[AUDIO_STAGING_FRAMES];
};

// What the band-limited sources and the limiter carry from frame to frame. Fixed-width fields
// only, without padding: a save state keeps the record as its bytes.
struct MixerFilters {
    // Band-limited step differences and FM impulses waiting for their frames, at frame number
    // mod AUDIO_KERNEL_RING, in units of 1 / MIXER_KERNEL_ONE.
    int64_t stepPending[AUDIO_KERNEL_RING] = {};
    int64_t fmPending[AUDIO_KERNEL_RING] = {};
    int64_t stepSum = 0;      // the steps' differences summed over every frame out
    uint64_t stepsFrom = 0;   // the first PIT tick whose level changes are not yet placed
    int32_t digitalLevel = 0; // the Sound Blaster's level the steps have reached
    int32_t speakerLevel = 0; // the speaker's
    int64_t limiterPeak = 0;  // the limiter's envelope: the mix's recent peak
};

extern AudioMixer Mixer;
extern MixerFilters MixerFilter;
// What is heard, 0: DOS sound (Sound Blaster, speaker, OPL); 1: Amiga music. The host's choice
// (SetMusicSource), not the machine's: a machine start and a loaded state keep it.
extern int MixerMusicSource;

// Whether a saved timeline and filters (the fields before the staging frames) are ones the mixer
// can run on: 16-bit FM samples a sample period apart, finite filter states.
bool MixerStateValid(const AudioMixer& mixer);
// The timeline's and filters' fields in a save state (state_fields.h): not the staging frames,
// which are the last run's output on its way to the host.
void MixerStateFields(StateFields& fields, AudioMixer& mixer);

// Whether a saved filter record is one the mixer can run on: levels its sources can have, sums
// far from overflowing.
bool MixerFiltersStateValid(const MixerFilters& filters);
// The filter record's fields in a save state (state_fields.h).
void MixerFiltersStateFields(StateFields& fields, MixerFilters& filters);

// PIT time of output frame k.
uint64_t AudioFrameTime(uint64_t k);
// Produces every output frame whose time comes before machine time `end`, pushing the staging
// buffer whenever it fills, and places the sources' level changes up to that time. The frame step
// brings the mixer up to the present in such steps, ending the Sound Blaster's blocks between them
// (AudioAdvanceTo).
void MixerProduceBefore(uint64_t end);
// Pushes the staged frames once there are AUDIO_PUSH_MIN_FRAMES or more.
void MixerPushStaged();
// Back to the start of the timeline (every game start): frame 0, nothing staged, OPL sampling
// from time 0, no step or impulse waiting, the limiter at rest. The DC blocker keeps its state.
void AudioTimelineReset();
// Moves up to maxFrames of the staged frames, oldest first, into `frames`; returns how many.
// The rest stay staged, in order.
int MixerTakeStaged(AudioFrame* frames, int maxFrames);

// The sources the mixer samples and where its pushes go are the machine's links
// (devices/machine_links.h).
