// A song the game's driver starts inside the frames run ahead plays from the real frame that
// starts it, as without them: the Amiga player is part of the machine that the run ahead keeps
// and puts back, so its start there is heard nowhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "amiga/adf.h"
#include "amiga/tfmx.h"
#include "audio_out/audio_output.h"
#include "core/machine_face.h"
#include "dos/dos_services.h"
#include "game_hooks/sound_hooks.h"
#include "tests/support/adf_builder.h"
#include "tests/support/test_host.h"
#include "tests/support/tfmx_builder.h"

namespace {

// An output device that plays at once and keeps everything it is given.
class KeepingDevice : public AudioDevice {
public:
    int Open() override { return 1; }
    int BufferFree(int) override { return 1; }
    void BufferQueue(int, const AudioFrame* buffer) override {
        frames.insert(frames.end(), buffer, buffer + AUDIO_BUFFER_FRAMES);
    }
    void Close() override {}
    std::vector<AudioFrame> frames;
};

// What a run heard, and the frames after which the player was playing a song.
struct SongRun {
    std::vector<AudioFrame> sound;
    std::vector<int> playing;
};

SongRun PlayWithKeyAt(uint64_t keyFrame, int ahead) {
    SongRun run;
    KeepingDevice device;
    TfmxResetPlayer();
    SoundHooks = SoundHookState{};
    EXPECT_EQ(TestStartGuest("AHEADSONG.EXE"), "");
    AudioOpen(&device);
    MachineSetAmigaMusic(1);
    for (uint64_t frame = 1; frame <= 60; frame++) {
        if (frame == keyFrame) {
            MachineKeyEvent(0x39, 1, 0);
        } else if (frame == keyFrame + 1) {
            MachineKeyEvent(0x39, 0, 0);
        }
        EXPECT_TRUE(MachineRunAhead(ahead));
        run.playing.push_back(TfmxSongPlaying() ? static_cast<int>(Tfmx.currentSong) : -1);
    }
    AudioClose();
    MachineSetAmigaMusic(0);
    DosReset();
    run.sound = device.frames;
    return run;
}

TEST(RunAheadSong, ASongStartedAheadIsHeardFromTheRealFrameThatStartsIt) {
    std::string folder = TestTempFolder("ahead-song");
    TestHostReset(folder, folder);
    AdfImageDesc disk;
    disk.entries = {{"mdat.ZUB!-All_Sounds.o", BuildTfmxModule(TfmxDemoModule())},
                    {"smpl.ZUB!-All_Sounds", BuildTfmxSamples(8192)}};
    std::vector<uint8_t> image = BuildAdf(disk).bytes;
    ASSERT_EQ(MachineLoadAmigaDisk(image.data(), image.size()), 1);
    // The first run leaves the mixer's filters as the second leaves them for the third.
    PlayWithKeyAt(20, 0);
    SongRun plain = PlayWithKeyAt(20, 0);
    SongRun ahead = PlayWithKeyAt(20, 2);
    EXPECT_EQ(plain.playing[18], -1);
    EXPECT_NE(plain.playing[25], -1) << "the key starts a song";
    EXPECT_EQ(ahead.playing, plain.playing) << "the song starts at the same real frame";
    ASSERT_GT(plain.sound.size(), 30000u);
    ASSERT_EQ(ahead.sound.size(), plain.sound.size());
    size_t differing = 0;
    int loudest = 0;
    for (size_t i = 0; i < plain.sound.size(); i++) {
        differing += plain.sound[i].left != ahead.sound[i].left ||
                     plain.sound[i].right != ahead.sound[i].right;
        loudest = std::max(loudest, std::abs(static_cast<int>(plain.sound[i].left)));
    }
    EXPECT_GT(loudest, 1000) << "the song is heard";
    EXPECT_EQ(differing, 0u);
    TestRemoveFolder(folder);
}

} // namespace
