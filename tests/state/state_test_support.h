// What the save-state tests share: a sound output that keeps every frame, a recording of the
// pictures and sound of a run, and the busy guest with its files and key presses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio_out/audio_output.h"
#include "game_hooks/sound_hooks.h"
#include "tests/support/game_folders.h"

// An output device that plays at once and keeps everything it is given.
class CaptureDevice : public AudioDevice {
public:
    int Open() override { return 1; }
    int BufferFree(int) override { return 1; }
    void BufferQueue(int, const AudioFrame* frames) override;
    void Close() override {}
    // Takes what the mixer holds back as well (the output ring and the staging frames): after
    // this, frames ends at the machine's present.
    void Drain();

    std::vector<AudioFrame> frames;
};

// The pictures of a run, frame after frame, and its sound.
struct Recording {
    std::vector<std::vector<uint32_t>> pictures;
    std::vector<AudioFrame> sound;
};

// One key the test presses at the start of a frame of the run (frames counted from 1 across
// restarts, as the runner counts them).
struct TestKey {
    uint64_t frame;
    uint8_t scanCode;
    int pressed;
    int extended;
};

// The keys pressed in the busy guest's runs: bursts that land while its IRQ 1 is masked.
extern const std::vector<TestKey> BUSY_KEYS;

// A fresh machine on the busy guest with its input file in the game folder, a new capture
// device as the sound output, and the test host's folders as given.
void StartBusy(const std::string& game, const std::string& settings, CaptureDevice& capture);
// Runs frames first+1 .. last, pressing the keys of those frames, and adds each picture to
// recording. 0 when the machine stopped before.
int RunRecorded(uint64_t first, uint64_t last, const std::vector<TestKey>& keys,
                Recording* recording);
// The running machine as a state file made at frame.
std::vector<uint8_t> SaveStateBytes(uint64_t frame);
// Loads a state file into the running machine: "" when it was applied, else the message.
std::string LoadStateBytes(const std::vector<uint8_t>& file);
// The running machine's records, for comparing two machines.
std::vector<uint8_t> MachineImage();

// A test of a game run from folders of its own with its sound captured: the capture closed and
// the DOS music chosen again afterwards.
class CapturedGameTest : public GameFoldersTest {
protected:
    CaptureDevice capture;

    void TearDown() override {
        SetMusicSource(0);
        AudioClose();
        GameFoldersTest::TearDown();
    }
};
