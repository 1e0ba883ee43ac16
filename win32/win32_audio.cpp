// The waveOut device behind the mixer's output ring: eight 512-frame buffers, no callback; a
// buffer is free again when Windows sets its WHDR_DONE flag.
#include "win32/win32_host.h"

#include <mmsystem.h>

#include <cstring>

#include "sound/audio_mixer.h"

namespace {

class WaveOutDevice final : public AudioDevice {
public:
    int Open() override {
        WAVEFORMATEX format = {};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 2;
        format.nSamplesPerSec = AUDIO_FRAMES_PER_SECOND;
        format.nAvgBytesPerSec = AUDIO_FRAMES_PER_SECOND * 4;
        format.nBlockAlign = 4;
        format.wBitsPerSample = 16;
        format.cbSize = 0;
        if (waveOutOpen(&device_, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
            device_ = nullptr;
            return 0;
        }
        for (int i = 0; i < AUDIO_DEVICE_BUFFERS; i++) {
            WAVEHDR& header = headers_[i];
            header = WAVEHDR{};
            header.lpData = reinterpret_cast<LPSTR>(Output.blocks[i]);
            header.dwBufferLength = AUDIO_BUFFER_FRAMES * sizeof(AudioFrame);
            waveOutPrepareHeader(device_, &header, sizeof header);
            header.dwFlags |= WHDR_DONE; // free until first queued
        }
        return 1;
    }

    int BufferFree(int index) override { return (headers_[index].dwFlags & WHDR_DONE) != 0; }

    void BufferQueue(int index, const AudioFrame* frames) override {
        // The header plays Output.blocks[index], where the mixer fills its frames.
        if (frames != Output.blocks[index]) {
            std::memcpy(Output.blocks[index], frames, sizeof Output.blocks[index]);
        }
        WAVEHDR& header = headers_[index];
        header.dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
        waveOutWrite(device_, &header, sizeof header);
    }

    void Close() override {
        if (device_ == nullptr) {
            return;
        }
        waveOutReset(device_);
        for (WAVEHDR& header : headers_) {
            waveOutUnprepareHeader(device_, &header, sizeof header);
        }
        waveOutClose(device_);
        device_ = nullptr;
    }

private:
    HWAVEOUT device_ = nullptr;
    WAVEHDR headers_[AUDIO_DEVICE_BUFFERS] = {};
};

WaveOutDevice waveOut;

} // namespace

int HostAudioOpen() {
    return AudioOpen(&waveOut);
}
