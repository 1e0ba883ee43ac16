// The sound output: the default device through the shared audio engine (WASAPI), fed as the
// engine asks for more, or, when that cannot be opened or ZUB64.ini says AudioOutput=waveout,
// the waveOut device with eight 512-frame buffers and no callback (a buffer is free again when
// Windows sets its WHDR_DONE flag).
#include "win32/win32_audio.h"

#include <initguid.h>

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmsystem.h>

#include <cstring>

#include "audio_out/audio_output.h"
#include "win32/win32_settings.h"

namespace {

// The engine's buffer: room for the stream's cap and a push on top, so that a push normally
// goes in whole and the event only has to pass on what the ring kept back.
constexpr REFERENCE_TIME WASAPI_BUFFER_100NS = 600000; // 60 ms
// A device that went away (headphones unplugged) is looked for again at most this often.
constexpr ULONGLONG WASAPI_RETRY_MILLIS = 2000;

template <typename T> void Release(T*& object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

WAVEFORMATEX OutputFormat() {
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = AUDIO_FRAMES_PER_SECOND;
    format.nAvgBytesPerSec = AUDIO_FRAMES_PER_SECOND * sizeof(AudioFrame);
    format.nBlockAlign = sizeof(AudioFrame);
    format.wBitsPerSample = 16;
    format.cbSize = 0;
    return format;
}

class WasapiStream final : public AudioStream {
public:
    int Open() override {
        if (!OpenDefaultDevice()) {
            CloseDevice();
            return 0;
        }
        return 1;
    }

    int QueuedFrames() override {
        UINT32 padding = 0;
        if (!Usable() || FAILED(client_->GetCurrentPadding(&padding))) {
            Lose();
            return 0;
        }
        return static_cast<int>(padding);
    }

    int FreeFrames() override {
        UINT32 padding = 0;
        if (!Usable() || FAILED(client_->GetCurrentPadding(&padding))) {
            Lose();
            return 0;
        }
        return static_cast<int>(bufferFrames_ - padding);
    }

    void Write(const AudioFrame* frames, int count) override {
        BYTE* data = nullptr;
        if (client_ == nullptr || FAILED(render_->GetBuffer(static_cast<UINT32>(count), &data))) {
            Lose();
            return;
        }
        std::memcpy(data, frames, static_cast<size_t>(count) * sizeof(AudioFrame));
        render_->ReleaseBuffer(static_cast<UINT32>(count), 0);
        writtenFrames_ += static_cast<UINT64>(count);
        // The engine starts with frames already there, so that its first pass has some.
        if (!started_ && SUCCEEDED(client_->Start())) {
            started_ = 1;
        }
    }

    // An empty buffer is not yet silence: the engine may have taken the frames into a period
    // of its own. The stream has starved once the device's position has reached the last frame
    // written.
    int Starved() override {
        UINT64 position = 0;
        if (clock_ == nullptr || clockFrequency_ == 0 ||
            FAILED(clock_->GetPosition(&position, nullptr))) {
            return AudioStream::Starved();
        }
        const UINT64 played = position * AUDIO_FRAMES_PER_SECOND / clockFrequency_;
        return played >= writtenFrames_;
    }

    void Close() override { CloseDevice(); }

    const char* Name() const override { return "wasapi"; }

    // Signalled each time the engine has taken a period's frames.
    HANDLE Event() const { return event_; }

private:
    int OpenDefaultDevice() {
        IMMDeviceEnumerator* enumerator = nullptr;
        IMMDevice* device = nullptr;
        HRESULT hr =
            CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IMMDeviceEnumerator, reinterpret_cast<void**>(&enumerator));
        if (SUCCEEDED(hr)) {
            hr = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device);
        }
        if (SUCCEEDED(hr)) {
            hr = device->Activate(IID_IAudioClient, CLSCTX_INPROC_SERVER, nullptr,
                                  reinterpret_cast<void**>(&client_));
        }
        Release(device);
        Release(enumerator);
        if (FAILED(hr)) {
            return 0;
        }
        // The engine converts the mixer's 44,100 Hz to its own rate.
        WAVEFORMATEX format = OutputFormat();
        hr = client_->Initialize(AUDCLNT_SHAREMODE_SHARED,
                                 AUDCLNT_STREAMFLAGS_EVENTCALLBACK |
                                     AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                                     AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY,
                                 WASAPI_BUFFER_100NS, 0, &format, nullptr);
        if (FAILED(hr)) {
            return 0;
        }
        if (event_ == nullptr) {
            event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        }
        if (event_ == nullptr || FAILED(client_->SetEventHandle(event_)) ||
            FAILED(client_->GetBufferSize(&bufferFrames_)) ||
            FAILED(
                client_->GetService(IID_IAudioRenderClient, reinterpret_cast<void**>(&render_)))) {
            return 0;
        }
        // Without the clock a starved stream is told by its empty buffer alone.
        if (FAILED(client_->GetService(IID_IAudioClock, reinterpret_cast<void**>(&clock_))) ||
            FAILED(clock_->GetFrequency(&clockFrequency_))) {
            Release(clock_);
            clockFrequency_ = 0;
        }
        writtenFrames_ = 0;
        started_ = 0;
        return 1;
    }

    void CloseDevice() {
        if (client_ != nullptr && started_) {
            client_->Stop();
        }
        started_ = 0;
        Release(clock_);
        Release(render_);
        Release(client_);
        bufferFrames_ = 0;
    }

    // The device stopped working (unplugged, or another default chosen): until another one is
    // opened the stream plays nothing, and the mixer counts it as starved.
    void Lose() {
        if (client_ != nullptr) {
            CloseDevice();
            lostAtMillis_ = GetTickCount64();
        }
    }

    int Usable() {
        if (client_ != nullptr && render_ != nullptr) {
            return 1;
        }
        if (GetTickCount64() - lostAtMillis_ < WASAPI_RETRY_MILLIS) {
            return 0;
        }
        lostAtMillis_ = GetTickCount64();
        if (!OpenDefaultDevice()) {
            CloseDevice();
            return 0;
        }
        return 1;
    }

    IAudioClient* client_ = nullptr;
    IAudioRenderClient* render_ = nullptr;
    IAudioClock* clock_ = nullptr;
    UINT64 clockFrequency_ = 0; // the clock's units a second
    UINT64 writtenFrames_ = 0;  // since the device was opened
    HANDLE event_ = nullptr;
    UINT32 bufferFrames_ = 0;
    int started_ = 0;
    ULONGLONG lostAtMillis_ = 0;
};

class WaveOutDevice final : public AudioDevice {
public:
    int Open() override {
        WAVEFORMATEX format = OutputFormat();
        if (waveOutOpen(&device_, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
            device_ = nullptr;
            return 0;
        }
        for (int i = 0; i < AUDIO_DEVICE_BUFFERS; i++) {
            WAVEHDR& header = headers_[i];
            header = WAVEHDR{};
            header.lpData = reinterpret_cast<LPSTR>(frames_[i]);
            header.dwBufferLength = AUDIO_BUFFER_FRAMES * sizeof(AudioFrame);
            waveOutPrepareHeader(device_, &header, sizeof header);
            header.dwFlags |= WHDR_DONE; // free until first queued
        }
        return 1;
    }

    int BufferFree(int index) override { return (headers_[index].dwFlags & WHDR_DONE) != 0; }

    void BufferQueue(int index, const AudioFrame* frames) override {
        // Windows plays the buffer after the call has returned: the header's own copy.
        std::memcpy(frames_[index], frames, sizeof frames_[index]);
        WAVEHDR& header = headers_[index];
        header.dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
        waveOutWrite(device_, &header, sizeof header);
    }

    const char* Name() const override { return "waveout"; }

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
    AudioFrame frames_[AUDIO_DEVICE_BUFFERS][AUDIO_BUFFER_FRAMES]; // what each header plays
};

WaveOutDevice waveOut;
WasapiStream wasapi;

} // namespace

bool HostAudioOpen() {
    std::wstring chosen = ReadSettingString(L"AudioOutput");
    if (CompareStringOrdinal(chosen.c_str(), -1, L"waveout", -1, TRUE) != CSTR_EQUAL &&
        AudioOpenStream(&wasapi)) {
        return true;
    }
    return AudioOpen(&waveOut) != 0;
}

HANDLE HostAudioEvent() {
    return AudioFeedsStream(&wasapi) ? wasapi.Event() : nullptr;
}
