// An output device that writes what it plays to a WAV file (44,100 Hz, 2 channels, 16-bit PCM).
//
// Used by hosts without a sound card of their own. As fast as possible, every buffer is played
// the moment it is queued, so the file holds every frame the mixer hands over. In real time,
// buffers play one after the other at 44,100 frames per second of the host's clock
// (HostNowMicroseconds): when the device runs dry the file gets silence for as long as it stays
// starved, and closing drops what had not been played yet, so the file is what a listener hears.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "sound/audio_mixer.h"

class WavCaptureDevice : public AudioDevice {
public:
    WavCaptureDevice(std::string path, int realtime);
    ~WavCaptureDevice() override;

    // Creates the file; 0 when it cannot be written.
    int Open() override;
    int BufferFree(int index) override;
    void BufferQueue(int index, const AudioFrame* frames) override;
    // Finishes the file: the sizes in its header, and in real time the unplayed end cut off.
    void Close() override;

    // Appends frames that never went through a buffer.
    void Append(const AudioFrame* frames, int count);
    // Appends what the mixer has produced and not yet handed to the device: the output ring,
    // then the staging buffer (the end of a run as fast as possible).
    void AppendUnsent();
    // Frames in the file so far.
    uint64_t FramesWritten() const { return framesWritten_; }

private:
    uint64_t PlayPosition() const; // frames the device has played by now, in real time
    void WriteFrames(const AudioFrame* frames, uint64_t count);
    void WriteSilence(uint64_t count);

    std::string path_;
    int realtime_;
    std::FILE* file_ = nullptr;
    uint64_t framesWritten_ = 0;
    uint64_t openedMicros_ = 0;
    uint64_t bufferEnd_[AUDIO_DEVICE_BUFFERS] = {}; // frame position where each buffer ends
};
