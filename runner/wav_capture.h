// An output device that writes what it plays to a WAV file (44,100 Hz, 2 channels, 16-bit PCM).
//
// Used by hosts without a sound card of their own. As fast as possible, every buffer is played
// the moment it is queued, so the file holds every frame the mixer hands over. In real time,
// buffers play one after the other at 44,100 frames per second of the host's clock
// (HostNowMicroseconds): when the device runs dry the file gets silence for as long as it stays
// starved, and closing drops what had not been played yet, so the file is what a listener hears.
//
// The file is made beside its target and takes its name when closed (runner/output_file.h). A
// write that fails (a full disk, a size limit) ends the capture there: the file is closed with a
// header that counts the frames that reached it and kept under the name OutputCutName gives
// ("sound.cut.wav" for "sound.wav"), so that an older complete file under the target's name
// stays; Failed() says so. A device destroyed without being closed leaves the target as it was.
#pragma once

#include <cstdint>
#include <string>

#include "audio_out/audio_output.h"
#include "runner/output_file.h"

class WavCaptureDevice : public AudioDevice {
public:
    WavCaptureDevice(std::string path, int realtime);
    ~WavCaptureDevice() override;

    // Creates the file; 0 when it cannot be written (ErrorText says why).
    int Open() override;
    int BufferFree(int index) override;
    void BufferQueue(int index, const AudioFrame* frames) override;
    // Finishes the file: the sizes in its header, and in real time the unplayed end cut off.
    void Close() override;
    const char* Name() const override { return "wav"; }
    // Non-zero when a write or the finishing of the file failed: the file was cut short, or is
    // not there at all when even its header could not be written.
    int Failed() const { return !file_.error.empty(); }
    // Whether the file was kept when closed: under the target's name, or cut short under
    // KeptPath() after a failure.
    int Kept() const { return kept_; }
    // Where the file went when it was kept ("" before).
    const std::string& KeptPath() const { return file_.keptPath; }
    // The first failure, for a message ("" when none).
    const std::string& ErrorText() const { return file_.error; }

    // Appends frames that never went through a buffer.
    void Append(const AudioFrame* frames, int count);
    // Appends what the mixer has produced and not yet handed to the device: the output ring,
    // then the staging buffer (the end of a run as fast as possible).
    void AppendUnsent();
    // Frames handed to the file so far (in real time, silence included).
    uint64_t FramesWritten() const { return framesWritten_; }
    // Frames the file holds: those written before a failure.
    uint64_t FramesOnDisk() const;

private:
    uint64_t PlayPosition() const; // frames the device has played by now, in real time
    void WriteFrames(const AudioFrame* frames, uint64_t count);
    void WriteSilence(uint64_t count);

    std::string path_;
    int realtime_;
    OutputFile file_;
    int open_ = 0;
    int kept_ = 0;
    uint64_t framesWritten_ = 0;
    uint64_t openedMicros_ = 0;
    uint64_t bufferEnd_[AUDIO_DEVICE_BUFFERS] = {}; // frame position where each buffer ends
};
