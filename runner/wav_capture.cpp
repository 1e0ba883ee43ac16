#include "runner/wav_capture.h"

#include <cstring>
#include <utility>

#include "core/host_calls.h"

namespace {

constexpr uint32_t WAV_HEADER_BYTES = 44;
constexpr uint32_t BYTES_PER_FRAME = 4;
constexpr uint64_t MICROS_PER_SECOND = 1000000;
// The RIFF sizes are 32-bit: a longer capture keeps its first 6.7 hours.
constexpr uint64_t MAX_FRAMES = (0xFFFFFFFFull - WAV_HEADER_BYTES) / BYTES_PER_FRAME;

void PutLe(uint8_t* p, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++) {
        p[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void BuildHeader(uint8_t* h, uint64_t frames) {
    const uint32_t dataBytes = static_cast<uint32_t>(frames * BYTES_PER_FRAME);
    std::memcpy(h, "RIFF", 4);
    PutLe(h + 4, 36 + dataBytes, 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLe(h + 16, 16, 4);                                        // fmt chunk size
    PutLe(h + 20, 1, 2);                                         // PCM
    PutLe(h + 22, 2, 2);                                         // channels
    PutLe(h + 24, AUDIO_FRAMES_PER_SECOND, 4);                   // frames per second
    PutLe(h + 28, AUDIO_FRAMES_PER_SECOND * BYTES_PER_FRAME, 4); // bytes per second
    PutLe(h + 32, BYTES_PER_FRAME, 2);                           // block align
    PutLe(h + 34, 16, 2);                                        // bits per sample
    std::memcpy(h + 36, "data", 4);
    PutLe(h + 40, dataBytes, 4);
}

} // namespace

WavCaptureDevice::WavCaptureDevice(std::string path, int realtime)
    : path_(std::move(path)), realtime_(realtime) {}

WavCaptureDevice::~WavCaptureDevice() {
    // A capture that was never closed did not end (the machine never started, say): it never
    // takes the target's name.
    OutputFileAbandon(file_);
}

int WavCaptureDevice::Open() {
    Close();
    kept_ = 0;
    framesWritten_ = 0;
    if (!OutputFileBegin(file_, path_)) {
        return 0;
    }
    // The header counts no frames until the file is finished; the file is not under its name
    // before then.
    uint8_t header[WAV_HEADER_BYTES];
    BuildHeader(header, 0);
    if (!OutputFileWrite(file_, header, sizeof header)) {
        OutputFileAbandon(file_);
        return 0;
    }
    open_ = 1;
    openedMicros_ = HostNowMicroseconds();
    for (uint64_t& end : bufferEnd_) {
        end = 0;
    }
    return 1;
}

uint64_t WavCaptureDevice::FramesOnDisk() const {
    uint64_t bytes = file_.bytesWritten;
    return bytes > WAV_HEADER_BYTES ? (bytes - WAV_HEADER_BYTES) / BYTES_PER_FRAME : 0;
}

uint64_t WavCaptureDevice::PlayPosition() const {
    uint64_t elapsed = HostNowMicroseconds() - openedMicros_;
    return elapsed / MICROS_PER_SECOND * AUDIO_FRAMES_PER_SECOND +
           elapsed % MICROS_PER_SECOND * AUDIO_FRAMES_PER_SECOND / MICROS_PER_SECOND;
}

int WavCaptureDevice::BufferFree(int index) {
    if (!realtime_) {
        return 1;
    }
    return PlayPosition() >= bufferEnd_[index];
}

void WavCaptureDevice::BufferQueue(int index, const AudioFrame* frames) {
    if (!open_) {
        return;
    }
    if (realtime_) {
        // A buffer plays after the ones before it, or now if the device has run dry.
        uint64_t now = PlayPosition();
        if (now > framesWritten_) {
            WriteSilence(now - framesWritten_);
        }
    }
    WriteFrames(frames, AUDIO_BUFFER_FRAMES);
    bufferEnd_[index] = framesWritten_;
}

void WavCaptureDevice::Append(const AudioFrame* frames, int count) {
    if (open_ && count > 0) {
        WriteFrames(frames, static_cast<uint64_t>(count));
    }
}

void WavCaptureDevice::AppendUnsent() {
    AudioFrame frames[AUDIO_BUFFER_FRAMES];
    while (int count = AudioTakeUnsent(frames, AUDIO_BUFFER_FRAMES)) {
        Append(frames, count);
    }
}

void WavCaptureDevice::WriteFrames(const AudioFrame* frames, uint64_t count) {
    if (framesWritten_ + count > MAX_FRAMES) {
        count = MAX_FRAMES - framesWritten_;
    }
    uint8_t bytes[AUDIO_BUFFER_FRAMES * BYTES_PER_FRAME];
    while (count > 0) {
        uint64_t n = count < AUDIO_BUFFER_FRAMES ? count : AUDIO_BUFFER_FRAMES;
        for (uint64_t i = 0; i < n; i++) {
            PutLe(bytes + 4 * i, static_cast<uint16_t>(frames[i].left), 2);
            PutLe(bytes + 4 * i + 2, static_cast<uint16_t>(frames[i].right), 2);
        }
        // After a failed write nothing more reaches the file; the timeline still moves on.
        OutputFileWrite(file_, bytes, static_cast<size_t>(n * BYTES_PER_FRAME));
        framesWritten_ += n;
        frames += n;
        count -= n;
    }
}

void WavCaptureDevice::WriteSilence(uint64_t count) {
    static const AudioFrame silence[AUDIO_BUFFER_FRAMES] = {};
    while (count > 0) {
        uint64_t n = count < AUDIO_BUFFER_FRAMES ? count : AUDIO_BUFFER_FRAMES;
        WriteFrames(silence, n);
        count -= n;
    }
}

void WavCaptureDevice::Close() {
    if (!open_) {
        return;
    }
    open_ = 0;
    uint64_t frames = FramesOnDisk();
    if (realtime_) {
        // Stopping the device drops what it had not played yet.
        uint64_t played = PlayPosition();
        frames = played < frames ? played : frames;
    }
    // The header counts exactly the whole frames the file keeps, a failure or not.
    uint8_t header[WAV_HEADER_BYTES];
    BuildHeader(header, frames);
    uint64_t length = WAV_HEADER_BYTES + frames * BYTES_PER_FRAME;
    int headerOk = OutputFilePatch(file_, 0, header, sizeof header);
    if (headerOk &&
        (Failed() ? OutputFileKeepCut(file_, length) : OutputFileCommit(file_, length))) {
        kept_ = 1;
    } else {
        OutputFileAbandon(file_);
    }
    framesWritten_ = frames;
}
