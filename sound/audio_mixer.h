// The audio timeline, mixer and output ring.
//
// The mixer turns machine time into output frames: 44,100 stereo frames per emulated second,
// frame k at PIT time floor(k x 1,193,182 / 44,100). Each frame mixes the Sound Blaster's
// digital output, the PC speaker and the OPL chip (sampled every 24 PIT ticks and interpolated
// linearly), passes a DC blocker and a gentle low-pass, and goes to a staging buffer. Staged
// frames reach the output ring in pushes of at least 256 frames. The ring feeds one of two kinds
// of output device, both the host's:
//
// - an AudioDevice of eight 512-frame buffers (waveOut, a WAV file): latency bounded by a cap
//   of 6,144 frames ahead of the device, which starts only with a pre-roll of 3,072 frames;
// - an AudioStream that takes frames in any number (a shared audio engine's buffer): it starts
//   with a pre-roll of AUDIO_STREAM_PREROLL_FRAMES and keeps about 30 ms queued. The machine
//   is paced by its own frame clock, not by the device, so the two clocks drift apart slowly;
//   the stream follows the device by repeating or leaving out a single frame now and then,
//   which keeps the least that is queued between two frames' bursts of sound inside a band.
//
// Either way the output's last stage applies the volume and the mute. The output counts pushes,
// dropped frames, underruns and how many frames were queued ahead of the device after each
// push, for the ZUB_AUDIOLOG report. Output format: 44,100 Hz, 2 channels, signed 16-bit, left
// then right.
#pragma once

#include <cstdint>

#include "devices/machine_calls.h"

constexpr uint32_t AUDIO_FRAMES_PER_SECOND = 44100;
// The FM chip's sample clock: one sample every 24 PIT ticks.
constexpr uint64_t AUDIO_FM_SAMPLE_PIT_TICKS = 24;
constexpr int AUDIO_STAGING_FRAMES = 2048;
constexpr int AUDIO_PUSH_MIN_FRAMES = 256;
constexpr int AUDIO_DEVICE_BUFFERS = 8;
constexpr int AUDIO_BUFFER_FRAMES = 512;
constexpr int AUDIO_RING_FRAMES = 16384;
constexpr int AUDIO_LATENCY_CAP_FRAMES = 6144;
constexpr int AUDIO_PREROLL_FRAMES = 3072;
constexpr int AUDIO_WARMUP_PUSHES = 70;
constexpr int AUDIO_UNDERRUN_LOG = 64;
// The stream: the pre-roll, the cap (frames beyond it are dropped, the oldest first), and the
// band the least queued amount of each second is steered into. A video frame brings about 630
// frames at once, so what is queued swings from the band's floor to about 630 above it. The
// floor, about 6 ms, is what a frame's sound may come late on a busy machine before the
// engine's buffer runs dry.
constexpr int AUDIO_STREAM_PREROLL_FRAMES = 896;
constexpr int AUDIO_STREAM_CAP_FRAMES = 1664;
constexpr int AUDIO_STREAM_LOW_FRAMES = 256;
constexpr int AUDIO_STREAM_HIGH_FRAMES = 384;
// A correction is weighed once per second of pushed frames, and at most this many frames are
// repeated or left out over the next second (about 180 parts per million).
constexpr int AUDIO_STREAM_STEER_MAX_FRAMES = 32;
// An excess larger than this is left out in one go rather than over many seconds.
constexpr int AUDIO_STREAM_JUMP_FRAMES = 256;
// Room for every queued amount the output can report: the ring and the eight buffers.
constexpr int AUDIO_QUEUE_HISTOGRAM =
    AUDIO_RING_FRAMES + AUDIO_DEVICE_BUFFERS * AUDIO_BUFFER_FRAMES + 1;
// A join of two runs fades the old one out and the new one in over this many frames (6 ms).
constexpr int AUDIO_JOIN_FRAMES = 256;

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

// A host's output device with AUDIO_DEVICE_BUFFERS buffers of AUDIO_BUFFER_FRAMES frames. The
// frames of a queued buffer live in AudioOutput.blocks and stay untouched until the device
// reports the buffer free again.
class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    // Opens the device; 1 on success, 0 when there is no device.
    virtual int Open() = 0;
    // Non-zero when buffer `index` has been played (or was never queued).
    virtual int BufferFree(int index) = 0;
    // Queues buffer `index` with AUDIO_BUFFER_FRAMES frames for playing.
    virtual void BufferQueue(int index, const AudioFrame* frames) = 0;
    // Stops playing, drops what is queued and releases the device.
    virtual void Close() = 0;
    // The output's name in the audio log.
    virtual const char* Name() const { return "buffers"; }
};

// A host's output that takes frames in any number and plays them in order: a shared audio
// engine's buffer. What it has been given and not played yet counts as queued.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    // Opens the device; 1 on success, 0 when there is none.
    virtual int Open() = 0;
    // Frames written and not played yet.
    virtual int QueuedFrames() = 0;
    // Frames that can be written now.
    virtual int FreeFrames() = 0;
    // Writes count frames (at most FreeFrames()); the first write starts the playing.
    virtual void Write(const AudioFrame* frames, int count) = 0;
    // Non-zero when the device has played everything written, and so plays silence. An engine
    // that takes frames out of the stream into a buffer of its own reports none queued while
    // it still plays them: such a stream tells starving from the device's clock instead.
    virtual int Starved() { return QueuedFrames() == 0; }
    // Stops playing, drops what is queued and releases the device.
    virtual void Close() = 0;
    virtual const char* Name() const = 0;
};

// The queued amounts seen after each push: their range and, for the median, how often each
// occurred.
struct AudioQueueFigures {
    uint32_t samples = 0;
    uint32_t minFrames = 0;
    uint32_t maxFrames = 0;
    uint32_t counts[AUDIO_QUEUE_HISTOGRAM] = {};
};

// Steering the stream after the device's clock: the least queued amount seen at a push during
// the current second, and the frames still to repeat (positive) or leave out (negative).
struct AudioStreamSteer {
    int started = 0;      // the pre-roll has been given to the stream
    int windowFrames = 0; // frames pushed in the current second
    int windowLeast = -1; // -1 until the second's first push
    int owed = 0;
    int spacing = 0; // frames passed since the last correction
};

struct AudioOutput {
    AudioDevice* device = nullptr; // null when no device is open
    AudioStream* stream = nullptr; // or, instead, a stream
    AudioFrame blocks[AUDIO_DEVICE_BUFFERS][AUDIO_BUFFER_FRAMES];
    AudioFrame ring[AUDIO_RING_FRAMES];
    int ringRead = 0;        // index of the oldest frame
    int ringCount = 0;       // frames in the ring
    int muted = 0;           // the device is fed silence
    int volumePercent = 100; // the loudness the device is fed at
    uint32_t pushes = 0;
    uint32_t droppedFrames = 0; // thrown away by overflow or the latency cap
    uint32_t underruns = 0;     // pushes that found the device starved
    uint32_t steeredFrames = 0; // stream frames repeated or left out to follow the device
    uint32_t underrunAt[AUDIO_UNDERRUN_LOG] = {};
    const char* counterLogPath = nullptr; // where AudioClose writes the counters, if anywhere
    const char* name = "";                // the open output's name, for the log
    AudioQueueFigures queue;
    AudioStreamSteer steer;
    int joinFadeIn = 0; // frames of the fade-in after a join still to come
};

extern AudioMixer Mixer;
extern AudioOutput Output;
// What is heard, 0: DOS sound (Sound Blaster, speaker, OPL); 1: Amiga music. The host's choice
// (SetMusicSource), not the machine's: a machine start and a loaded state keep it.
extern int MixerMusicSource;

// Whether a saved timeline and filters (the fields before the staging frames) are ones the mixer
// can run on: 16-bit FM samples a sample period apart, finite filter states.
bool MixerStateValid(const AudioMixer& mixer);

// PIT time of output frame k.
uint64_t AudioFrameTime(uint64_t k);
// Produces every output frame up to machine time `now`, ending Sound Blaster blocks in time
// order on the way; pushes the staged frames once there are 256 or more.
void AudioAdvanceTo(uint64_t now);
// Back to the start of the timeline (every game start): frame 0, nothing staged, OPL sampling
// from time 0. The filters keep their state.
void AudioTimelineReset();
// Hands frames to the output ring and feeds the device.
void AudioSubmit(const AudioFrame* frames, int count);
// Opens `device` (may be null): 1 when it plays, 0 when the program runs without sound.
int AudioOpen(AudioDevice* device);
// Opens `stream` instead (may be null): 1 when it plays, 0 when it cannot be opened.
int AudioOpenStream(AudioStream* stream);
// Gives the stream what the ring holds and it has room for: called when the device asks for
// more, between pushes.
void AudioServiceStream();
// The queued amount below which half of the pushes saw less (0 before any push).
uint32_t AudioQueueMedian(const AudioQueueFigures& figures);
// Writes the ZUB_AUDIOLOG counters, then closes the device. Frames in the ring are dropped.
void AudioClose();
void AudioSetMute(int muted);
// The loudness of what reaches the device, 0..100 percent (the mix itself is not touched).
void AudioSetVolume(int percent);
// The output's last stage: the frame at the volume, or silence when muted.
AudioFrame AudioOutputFrame(AudioFrame frame);
// The machine was replaced (a loaded state, a rewind): what the ring still holds of the old run
// fades out over AUDIO_JOIN_FRAMES and the rest is dropped, and the new run's first frames fade
// in, so that the jump from one run's sound to the other's is not heard as a click.
void AudioJoin();
// Moves what the mixer has produced and not yet handed to the device (the output ring, then the
// staging buffer) into `frames`, through the output's last stage, at most maxFrames of them;
// returns how many. A host without a clock of its own takes the end of a run this way.
int AudioTakeUnsent(AudioFrame* frames, int maxFrames);

// Provided by the machine: the sources the mixer samples, and the device event it passes in
// time order.
// The Sound Blaster's digital output at machine time t, in mixer units.
int AudioDigitalAt(uint64_t t);
// The PC speaker's square-wave period in PIT ticks, or 0 while its gate is closed.
uint32_t AudioSpeakerPeriod();
// The FM chip's next sample.
int AudioFmNext();
// The Amiga music player's next frame; it runs whichever source is heard, to keep time.
AudioFrame AudioAmigaNext();
// The time of the next Sound Blaster block end (TIME_NONE when none runs), and ending it.
uint64_t AudioBlockEndTime();
void AudioBlockEnd();
