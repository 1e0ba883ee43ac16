// The keep the run ahead takes: every record of the inventory is in it, and a machine run on
// from the keep and put back is the machine that was kept, whose game then goes on as if it had
// never run ahead: the same records, the same sound, the same pictures.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "amiga/tfmx.h"
#include "audio_out/audio_output.h"
#include "core/machine_face.h"
#include "devices/keyboard.h"
#include "dos/dos_services.h"
#include "dos/game_pack.h"
#include "game_hooks/sound_hooks.h"
#include "machine/frame_step.h"
#include "machine/run_ahead.h"
#include "state/machine_state.h"
#include "state/state_keep.h"
#include "tests/state/state_test_support.h"
#include "tests/support/test_host.h"
#include "tests/support/tfmx_builder.h"

namespace {

TEST(StateKeepRecords, EveryRecordOfTheInventoryIsKept) {
    int count = 0;
    const MachineRecord* records = MachineRecords(&count);
    int keptCount = 0;
    const char* const* kept = StateKeepRecordNames(&keptCount);
    std::set<std::string> keptNames(kept, kept + keptCount);
    EXPECT_EQ(keptNames.size(), static_cast<size_t>(keptCount)) << "each record kept once";
    for (int i = 0; i < count; i++) {
        EXPECT_TRUE(keptNames.count(records[i].name))
            << records[i].name << " is in the inventory but not in the keep";
    }
    EXPECT_EQ(keptCount, count) << "the keep holds the inventory's records and no others";
}

class StateKeepTest : public CapturedGameTest, public ::testing::WithParamInterface<int> {
protected:
    // The busy guest, with the Amiga player's test song playing and heard when amiga is set.
    void Start(int amiga) {
        StartBusy(game, settings, capture);
        if (amiga) {
            std::vector<uint8_t> mdat = BuildTfmxModule(TfmxDemoModule());
            std::vector<uint8_t> smpl = BuildTfmxSamples(4096);
            ASSERT_TRUE(TfmxLoad(mdat.data(), static_cast<uint32_t>(mdat.size()), smpl.data(),
                                 static_cast<uint32_t>(smpl.size())));
            TfmxStartSong(0);
        } else {
            TfmxResetPlayer(); // an earlier case's song stops: each run starts alike
        }
        SetMusicSource(amiga);
    }
};

// Kept after every frame, run two frames on (as far as the busy guest's file steps let them go)
// and put back: the records are the ones kept, each time.
TEST_P(StateKeepTest, TheMachinePutBackIsTheMachineKept) {
    Start(GetParam());
    ASSERT_TRUE(RunRecorded(0, 10, BUSY_KEYS, nullptr));
    int ranOn = 0;
    for (uint64_t frame = 11; frame <= 90; frame++) {
        ASSERT_TRUE(RunRecorded(frame - 1, frame, BUSY_KEYS, nullptr));
        ASSERT_TRUE(StateKeepPossible());
        std::vector<uint8_t> before = MachineImage();
        StateKeepTake();
        ranOn += RunFramesAhead(2);
        EXPECT_NE(MachineImage(), before) << "frame " << frame << ": the machine ran on";
        StateKeepRestore();
        ASSERT_EQ(MachineImage(), before) << "frame " << frame;
    }
    EXPECT_GT(ranOn, 80) << "most frames ran two ahead";
}

// The game with two frames run ahead after each frame (through the face, as a host does) and
// the game without: the same sound to the last frame and the same machine at the end.
TEST_P(StateKeepTest, AGameRunAheadGoesOnAsTheGameWithout) {
    // Run 0 leaves the mixer's filters as run 1 leaves them for run 2 (a machine start does not
    // reset them); runs 1 and 2, without and with frames ahead, are compared.
    std::vector<AudioFrame> sound[3];
    std::vector<uint8_t> image[3];
    for (int run = 0; run < 3; run++) {
        const int ahead = run == 2;
        Start(GetParam());
        for (uint64_t frame = 1; frame <= 100; frame++) {
            for (const TestKey& key : BUSY_KEYS) {
                if (key.frame == frame) {
                    MachineKeyEvent(key.scanCode, key.pressed, key.extended);
                }
            }
            ASSERT_TRUE(MachineRunAhead(ahead ? 2 : 0));
        }
        capture.Drain();
        sound[run] = capture.frames;
        image[run] = MachineImage();
        DosReset();
        AudioClose();
        capture.frames.clear();
    }
    ASSERT_GT(sound[1].size(), 60000u);
    ASSERT_EQ(sound[2].size(), sound[1].size());
    size_t differing = 0;
    for (size_t i = 0; i < sound[1].size(); i++) {
        differing += sound[1][i].left != sound[2][i].left || sound[1][i].right != sound[2][i].right;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_TRUE(image[2] == image[1]) << "the machines differ";
}

INSTANTIATE_TEST_SUITE_P(Music, StateKeepTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param ? "Amiga" : "Dos");
                         });

} // namespace
