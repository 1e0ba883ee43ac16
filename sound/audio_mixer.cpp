#include "sound/audio_mixer.h"

#include <algorithm>
#include <cstdio>

#include "devices/state_values.h"

AudioMixer Mixer;
AudioOutput Output;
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
        AudioSubmit(m.staging, m.staged);
        m.staged = 0;
    }
    m.sampleIndex++;
}

void CountUnderrun() {
    AudioOutput& o = Output;
    if (o.underruns < AUDIO_UNDERRUN_LOG) {
        o.underrunAt[o.underruns] = o.pushes;
    }
    o.underruns++;
}

void RecordQueued(int frames) {
    AudioQueueFigures& q = Output.queue;
    const uint32_t v = static_cast<uint32_t>(
        frames < 0 ? 0 : (frames >= AUDIO_QUEUE_HISTOGRAM ? AUDIO_QUEUE_HISTOGRAM - 1 : frames));
    if (q.samples == 0 || v < q.minFrames) {
        q.minFrames = v;
    }
    if (v > q.maxFrames) {
        q.maxFrames = v;
    }
    q.samples++;
    q.counts[v]++;
}

AudioFrame Scaled(AudioFrame frame, int numerator, int denominator) {
    return AudioFrame{static_cast<int16_t>(frame.left * numerator / denominator),
                      static_cast<int16_t>(frame.right * numerator / denominator)};
}

// A full ring loses its oldest frame to the newest. After a join the new run fades in.
void RingAppend(AudioFrame frame) {
    AudioOutput& o = Output;
    if (o.ringCount == AUDIO_RING_FRAMES) {
        o.ringRead = (o.ringRead + 1) % AUDIO_RING_FRAMES;
        o.ringCount = AUDIO_RING_FRAMES - 1;
        o.droppedFrames++;
    }
    if (o.joinFadeIn > 0) {
        frame = Scaled(frame, AUDIO_JOIN_FRAMES - o.joinFadeIn, AUDIO_JOIN_FRAMES);
        o.joinFadeIn--;
    }
    o.ring[(o.ringRead + o.ringCount) % AUDIO_RING_FRAMES] = frame;
    o.ringCount++;
}

// The oldest frames go, 64 at a time, while more than `cap` frames are queued ahead of the
// device and the ring keeps at least `keep`.
void CutRing(int queued, int cap, int keep) {
    AudioOutput& o = Output;
    while (queued + o.ringCount > cap && o.ringCount > keep) {
        const int cut = o.ringCount < 64 ? o.ringCount : 64;
        o.ringRead = (o.ringRead + cut) % AUDIO_RING_FRAMES;
        o.ringCount -= cut;
        o.droppedFrames += static_cast<uint32_t>(cut);
    }
}

int FreeBuffers() {
    int free = 0;
    for (int i = 0; i < AUDIO_DEVICE_BUFFERS; i++) {
        free += Output.device->BufferFree(i) != 0;
    }
    return free;
}

int QueuedFrames() {
    return (AUDIO_DEVICE_BUFFERS - FreeBuffers()) * AUDIO_BUFFER_FRAMES;
}

void FeedDevice() {
    AudioOutput& o = Output;
    // The device starts, and restarts after running dry, only with a pre-roll in the ring.
    if (QueuedFrames() == 0 && o.ringCount < AUDIO_PREROLL_FRAMES) {
        return;
    }
    for (int i = 0; i < AUDIO_DEVICE_BUFFERS && o.ringCount >= AUDIO_BUFFER_FRAMES; i++) {
        if (!o.device->BufferFree(i)) {
            continue;
        }
        AudioFrame* block = o.blocks[i];
        for (int k = 0; k < AUDIO_BUFFER_FRAMES; k++) {
            block[k] = AudioOutputFrame(o.ring[(o.ringRead + k) % AUDIO_RING_FRAMES]);
        }
        o.ringRead = (o.ringRead + AUDIO_BUFFER_FRAMES) % AUDIO_RING_FRAMES;
        o.ringCount -= AUDIO_BUFFER_FRAMES;
        o.device->BufferQueue(i, block);
    }
}

// Corrections of the stream are spread out: one frame repeated or left out at most this often.
constexpr int STEER_SPACING_FRAMES = 1024;

void FeedStream() {
    AudioOutput& o = Output;
    // The stream starts with a pre-roll. After that every frame goes on at once: an engine may
    // pass its frames on to a buffer of its own and report none left while that still plays,
    // and holding frames back then would make the gap it seems to report.
    if (!o.steer.started && o.ringCount < AUDIO_STREAM_PREROLL_FRAMES) {
        return;
    }
    o.steer.started = 1;
    int n = o.stream->FreeFrames();
    n = n < o.ringCount ? n : o.ringCount;
    AudioFrame chunk[AUDIO_BUFFER_FRAMES];
    while (n > 0) {
        const int k = n < AUDIO_BUFFER_FRAMES ? n : AUDIO_BUFFER_FRAMES;
        for (int i = 0; i < k; i++) {
            chunk[i] = AudioOutputFrame(o.ring[(o.ringRead + i) % AUDIO_RING_FRAMES]);
        }
        o.stream->Write(chunk, k);
        o.ringRead = (o.ringRead + k) % AUDIO_RING_FRAMES;
        o.ringCount -= k;
        n -= k;
    }
}

// Once a second of frames has been pushed, the least that was queued at a push during it
// (just before a video frame's sound arrives) decides the correction for the next second.
void WeighSteering(int queuedBefore, int count) {
    AudioStreamSteer& s = Output.steer;
    if (s.windowLeast < 0 || queuedBefore < s.windowLeast) {
        s.windowLeast = queuedBefore;
    }
    s.windowFrames += count;
    if (s.windowFrames < static_cast<int>(AUDIO_FRAMES_PER_SECOND)) {
        return;
    }
    if (s.windowLeast < AUDIO_STREAM_LOW_FRAMES) {
        s.owed = std::min(AUDIO_STREAM_STEER_MAX_FRAMES, AUDIO_STREAM_LOW_FRAMES - s.windowLeast);
    } else if (s.windowLeast > AUDIO_STREAM_HIGH_FRAMES + AUDIO_STREAM_JUMP_FRAMES) {
        s.owed = -(s.windowLeast - AUDIO_STREAM_HIGH_FRAMES);
    } else if (s.windowLeast > AUDIO_STREAM_HIGH_FRAMES) {
        s.owed = -std::min(AUDIO_STREAM_STEER_MAX_FRAMES, s.windowLeast - AUDIO_STREAM_HIGH_FRAMES);
    } else {
        s.owed = 0;
    }
    s.windowFrames = 0;
    s.windowLeast = -1;
}

void StreamSubmit(const AudioFrame* frames, int count) {
    AudioOutput& o = Output;
    o.pushes++;
    const int queued = o.stream->QueuedFrames();

    if (queued == 0) {
        if (o.pushes > AUDIO_WARMUP_PUSHES && o.stream->Starved()) {
            CountUnderrun();
        }
    } else {
        WeighSteering(queued + o.ringCount, count);
    }
    AudioStreamSteer& s = o.steer;
    for (int i = 0; i < count; i++) {
        // Small corrections are spread out; a large excess (the start's catching up) goes at
        // once.
        const int due = s.owed != 0 && (s.spacing >= STEER_SPACING_FRAMES ||
                                        s.owed < -AUDIO_STREAM_STEER_MAX_FRAMES);
        s.spacing++;
        if (due && s.owed < 0) {
            s.owed++;
            s.spacing = 0;
            o.steeredFrames++;
            continue;
        }
        RingAppend(frames[i]);
        if (due && s.owed > 0) {
            RingAppend(frames[i]);
            s.owed--;
            s.spacing = 0;
            o.steeredFrames++;
        }
    }
    CutRing(queued, AUDIO_STREAM_CAP_FRAMES, 0);
    FeedStream();
    RecordQueued(o.stream->QueuedFrames() + o.ringCount);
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

void AudioAdvanceTo(uint64_t now) {
    for (;;) {
        uint64_t t = AudioFrameTime(Mixer.sampleIndex);
        uint64_t e = AudioBlockEndTime();
        // A block that ends at or before the next frame is finished first.
        if (e <= now && e <= t) {
            AudioBlockEnd();
        } else if (t <= now) {
            ProduceFrame(t);
        } else {
            break;
        }
    }
    if (Mixer.staged >= AUDIO_PUSH_MIN_FRAMES) {
        AudioSubmit(Mixer.staging, Mixer.staged);
        Mixer.staged = 0;
    }
}

void AudioSubmit(const AudioFrame* frames, int count) {
    AudioOutput& o = Output;
    if (o.stream != nullptr) {
        StreamSubmit(frames, count);
        return;
    }
    if (o.device == nullptr) {
        return;
    }
    o.pushes++;
    // Every buffer back and nothing queued: the device ran dry. The first pushes are the
    // start-up, where that is expected.
    if (o.pushes > AUDIO_WARMUP_PUSHES && FreeBuffers() == AUDIO_DEVICE_BUFFERS) {
        CountUnderrun();
    }
    for (int i = 0; i < count; i++) {
        RingAppend(frames[i]);
    }
    // Keep the latency bounded; the device takes whole buffers, so the ring keeps one.
    CutRing(QueuedFrames(), AUDIO_LATENCY_CAP_FRAMES, AUDIO_BUFFER_FRAMES);
    FeedDevice();
    RecordQueued(QueuedFrames() + o.ringCount);
}

void AudioServiceStream() {
    if (Output.stream != nullptr) {
        FeedStream();
    }
}

uint32_t AudioQueueMedian(const AudioQueueFigures& figures) {
    uint32_t seen = 0;
    for (int v = 0; v < AUDIO_QUEUE_HISTOGRAM; v++) {
        seen += figures.counts[v];
        if (seen * 2 >= figures.samples && figures.samples != 0) {
            return static_cast<uint32_t>(v);
        }
    }
    return 0;
}

int AudioOpen(AudioDevice* device) {
    Output.device = nullptr;
    Output.stream = nullptr;
    if (device == nullptr || !device->Open()) {
        return 0;
    }
    Output.device = device;
    Output.name = device->Name();
    return 1;
}

int AudioOpenStream(AudioStream* stream) {
    Output.device = nullptr;
    Output.stream = nullptr;
    if (stream == nullptr || !stream->Open()) {
        return 0;
    }
    Output.stream = stream;
    Output.name = stream->Name();
    return 1;
}

void AudioClose() {
    AudioOutput& o = Output;
    if (o.device == nullptr && o.stream == nullptr) {
        return;
    }
    if (const char* path = o.counterLogPath) {
        if (FILE* f = std::fopen(path, "w")) {
            std::fprintf(f,
                         "output %s pushes %lu dropped_frames %lu underruns %lu queued_min %lu "
                         "queued_median %lu queued_max %lu steered_frames %lu\n",
                         o.name, static_cast<unsigned long>(o.pushes),
                         static_cast<unsigned long>(o.droppedFrames),
                         static_cast<unsigned long>(o.underruns),
                         static_cast<unsigned long>(o.queue.minFrames),
                         static_cast<unsigned long>(AudioQueueMedian(o.queue)),
                         static_cast<unsigned long>(o.queue.maxFrames),
                         static_cast<unsigned long>(o.steeredFrames));
            for (uint32_t i = 0; i < o.underruns && i < AUDIO_UNDERRUN_LOG; i++) {
                std::fprintf(f, "%lu ", static_cast<unsigned long>(o.underrunAt[i]));
            }
            std::fclose(f);
        }
    }
    if (o.device != nullptr) {
        o.device->Close();
    } else {
        o.stream->Close();
    }
    o.device = nullptr;
    o.stream = nullptr;
    o.ringRead = 0;
    o.ringCount = 0;
}

void AudioSetMute(int muted) {
    Output.muted = muted;
}

void AudioSetVolume(int percent) {
    Output.volumePercent = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
}

AudioFrame AudioOutputFrame(AudioFrame frame) {
    const int percent = Output.muted ? 0 : Output.volumePercent;
    if (percent == 100) {
        return frame;
    }
    // Amplitude in proportion; toward zero, so that a scaled silence stays silent.
    frame.left = static_cast<int16_t>(frame.left * percent / 100);
    frame.right = static_cast<int16_t>(frame.right * percent / 100);
    return frame;
}

void AudioJoin() {
    AudioOutput& o = Output;
    int keep = o.ringCount < AUDIO_JOIN_FRAMES ? o.ringCount : AUDIO_JOIN_FRAMES;
    for (int i = 0; i < keep; i++) {
        AudioFrame& frame = o.ring[(o.ringRead + i) % AUDIO_RING_FRAMES];
        frame = Scaled(frame, keep - i, keep + 1);
    }
    o.droppedFrames += static_cast<uint32_t>(o.ringCount - keep);
    o.ringCount = keep;
    o.joinFadeIn = AUDIO_JOIN_FRAMES;
}

int AudioTakeUnsent(AudioFrame* frames, int maxFrames) {
    AudioOutput& o = Output;
    int taken = 0;
    while (taken < maxFrames && o.ringCount > 0) {
        frames[taken++] = AudioOutputFrame(o.ring[o.ringRead]);
        o.ringRead = (o.ringRead + 1) % AUDIO_RING_FRAMES;
        o.ringCount--;
    }
    int staged = Mixer.staged < maxFrames - taken ? Mixer.staged : maxFrames - taken;
    for (int i = 0; i < staged; i++) {
        frames[taken++] = AudioOutputFrame(Mixer.staging[i]);
    }
    // Whatever did not fit stays staged, in order.
    for (int i = staged; i < Mixer.staged; i++) {
        Mixer.staging[i - staged] = Mixer.staging[i];
    }
    Mixer.staged -= staged;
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
