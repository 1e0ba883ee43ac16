/*
 * Starts the busy guest, steps it frame by frame under scripted key presses, and turns the machine
 * into bytes to compare or load again. StartBusy comes first, since it opens the capture device as
 * the sound output; RunRecorded then advances the machine, and Drain collects the sound not yet
 * queued.
 */
#include "tests/state/state_test_support.h"

#include "devices/keyboard.h"
#include "machine/frame_step.h"
#include "state/machine_state.h"
#include "state/state_file.h"
#include "tests/support/test_host.h"

const std::vector<TestKey> BUSY_KEYS = {
    {20, 0x1E, 1, 0}, {20, 0x1E, 0, 0}, {21, 0x48, 1, 1}, {22, 0x48, 0, 1}, {40, 0x30, 1, 0},
    {41, 0x30, 0, 0}, {52, 0x1C, 1, 0}, {53, 0x1C, 0, 0}, {53, 0x4B, 1, 1}, {54, 0x4B, 0, 1},
    {86, 0x39, 1, 0}, {87, 0x39, 0, 0}, {88, 0x2C, 1, 0},
};

void CaptureDevice::BufferQueue(int, const AudioFrame* buffer) {
    frames.insert(frames.end(), buffer, buffer + AUDIO_BUFFER_FRAMES);
}

void CaptureDevice::Drain() {
    AudioFrame buffer[4096];
    for (int count; (count = AudioTakeUnsent(buffer, 4096)) > 0;) {
        frames.insert(frames.end(), buffer, buffer + count);
    }
}

void StartBusy(const std::string& game, const std::string& settings, CaptureDevice& capture) {
    TestHostReset(game, settings);
    std::string input;
    for (int i = 0; i < 4096; i++) {
        // The i / 256 term sets the 256-byte stretches apart: byte 0 is 0 and byte 256 is 1, where
        // i * 37 alone would repeat.
        input.push_back(static_cast<char>(i * 37 + i / 256));
    }
    TestWriteFile(game + "/BUSYIN.DAT", input);
    AudioClose();
    capture.frames.clear();
    AudioOpen(&capture);
    TestStartGuest("BUSY.EXE");
}

int RunRecorded(uint64_t first, uint64_t last, const std::vector<TestKey>& keys,
                Recording* recording) {
    // Starting after first lets calls chain without running a frame twice: 0 to 10 runs frames 1
    // to 10, and the next call passes 10 as first.
    for (uint64_t frame = first + 1; frame <= last; frame++) {
        for (const TestKey& key : keys) {
            if (key.frame == frame) {
                KeyRingPush(key.scanCode, key.pressed, key.extended);
            }
        }
        if (!RunFrame()) {
            return 0;
        }
        if (recording != nullptr) {
            recording->pictures.push_back(TestHost.lastFramePixels);
        }
    }
    return 1;
}

std::vector<uint8_t> SaveStateBytes(uint64_t frame) {
    std::vector<uint8_t> file;
    StateFileEncode(frame, 1700000000, file);
    return file;
}

std::string LoadStateBytes(const std::vector<uint8_t>& file) {
    MachineStatePrepared prepared;
    StateFileInfo info;
    std::string error;
    if (!StateFileDecode(file.data(), file.size(), prepared, info, error)) {
        return error;
    }
    // Reached only once the file has decoded; a failed decode has already returned its message.
    MachineStateApply(prepared);
    return "";
}

std::vector<uint8_t> MachineImage() {
    std::vector<uint8_t> image;
    MachineStateSave(image);
    return image;
}
