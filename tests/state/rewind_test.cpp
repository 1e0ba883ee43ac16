// The rewind history: a snapshot every quarter second, kept as differences under a ceiling of
// memory; going back to snapshot j and running on gives exactly what the run that took j gave.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dos/dos_services.h"
#include "dos/game_pack.h"
#include "state/machine_state.h"
#include "state/rewind.h"
#include "tests/state/state_test_support.h"
#include "tests/support/test_host.h"

namespace {

class RewindTest : public ::testing::Test {
protected:
    std::string game;
    std::string settings;
    CaptureDevice capture;
    Recording straight;
    std::vector<size_t> soundAtFrame; // capture length at the end of each frame (index = frame)

    void SetUp() override {
        game = TestTempFolder("rewind-game");
        settings = TestTempFolder("rewind-settings");
        GamePackOpen(nullptr, 0);
        StartBusy(game, settings, capture);
        soundAtFrame.assign(1, 0);
    }
    void TearDown() override {
        DosReset();
        AudioClose();
        RewindReset(REWIND_DEFAULT_LIMIT_BYTES);
        TestRemoveFolder(game);
        TestRemoveFolder(settings);
    }

    // Runs the frames after `first` up to `last`, taking the snapshots that fall due and
    // keeping pictures and sound in straight.
    void RunTakingSnapshots(uint64_t first, uint64_t last) {
        for (uint64_t frame = first + 1; frame <= last; frame++) {
            ASSERT_TRUE(RunRecorded(frame - 1, frame, BUSY_KEYS, &straight));
            capture.Drain();
            soundAtFrame.push_back(capture.frames.size());
            if (RewindSnapshotDue(frame)) {
                RewindTake(frame);
            }
        }
    }

    // Goes back to the newest snapshot at or before frame; returns its frame.
    uint64_t GoBackTo(uint64_t frame) {
        std::vector<uint8_t> image;
        uint64_t landed = 0;
        EXPECT_TRUE(RewindTakeBackTo(frame, image, &landed));
        MachineStatePrepared prepared;
        std::string error;
        EXPECT_TRUE(MachineStatePrepare(std::move(image), prepared, error)) << error;
        MachineStateApply(prepared);
        return landed;
    }

    // What the history holds, counted snapshot by snapshot: the differences and the whole
    // newest snapshot.
    static size_t HeldBytes() {
        size_t bytes = Rewind.newest.size();
        for (const RewindSnapshot& snapshot : Rewind.snapshots) {
            bytes += snapshot.change.size();
        }
        return bytes;
    }

    // From the snapshot at frame j to last: the same pictures and sound as the first time.
    void ExpectSameAsBefore(uint64_t j, uint64_t last) {
        size_t soundFrom = capture.frames.size();
        Recording again;
        ASSERT_TRUE(RunRecorded(j, last, BUSY_KEYS, &again));
        for (uint64_t frame = j + 1; frame <= last; frame++) {
            ASSERT_TRUE(again.pictures[frame - j - 1] == straight.pictures[frame - 1])
                << "frame " << frame;
        }
        capture.Drain();
        size_t count = soundAtFrame[last] - soundAtFrame[j];
        ASSERT_EQ(capture.frames.size() - soundFrom, count);
        EXPECT_EQ(std::memcmp(capture.frames.data() + soundFrom,
                              capture.frames.data() + soundAtFrame[j], count * sizeof(AudioFrame)),
                  0);
    }
};

TEST(RewindPaceTest, FourSnapshotsASecondOfFrames) {
    int due = 0;
    for (uint64_t frame = 1; frame <= 70086; frame++) {
        due += RewindSnapshotDue(frame);
    }
    EXPECT_EQ(due, 4000);
    EXPECT_FALSE(RewindSnapshotDue(17));
    EXPECT_TRUE(RewindSnapshotDue(18));
}

TEST_F(RewindTest, BackToASnapshotAndOnGivesTheSameRun) {
    RewindReset(REWIND_DEFAULT_LIMIT_BYTES);
    RunTakingSnapshots(0, 120);
    EXPECT_EQ(Rewind.snapshots.size(), 6u);
    EXPECT_NEAR(RewindSeconds(), 1.5, 1e-9);
    uint64_t j = GoBackTo(80);
    EXPECT_EQ(j, 71u);
    EXPECT_EQ(Rewind.snapshots.size(), 3u) << "the snapshots after the one gone back to are gone";
    EXPECT_EQ(RewindBytes(), HeldBytes()) << "and so are their bytes";
    ExpectSameAsBefore(j, 120);
}

// The snapshot gone back to is the newest at or before the target: one that lies on the
// target is that one, not the one before it.
TEST_F(RewindTest, BackToTheNewestSnapshotAtOrBeforeTheTarget) {
    RewindReset(REWIND_DEFAULT_LIMIT_BYTES);
    RunTakingSnapshots(0, 120); // snapshots at 18, 36, 53, 71, 88 and 106
    const RewindHistory whole = Rewind;
    struct Case {
        uint64_t target;
        uint64_t landed;
        size_t left; // snapshots still in the history
    };
    const Case cases[] = {
        {71, 71, 3},   // on a snapshot
        {72, 71, 3},   // just after one
        {70, 53, 2},   // just before one
        {106, 106, 5}, // on the newest
        {500, 106, 5}, // after the newest
        {18, 18, 0},   // on the oldest
        {0, 18, 0},    // before the oldest: the oldest there is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        Rewind = whole;
        std::vector<uint8_t> image;
        uint64_t landed = 0;
        ASSERT_TRUE(RewindTakeBackTo(c.target, image, &landed));
        EXPECT_EQ(landed, c.landed);
        EXPECT_EQ(Rewind.snapshots.size(), c.left);
        EXPECT_EQ(image.size(), whole.newest.size());
    }
    RewindReset(REWIND_DEFAULT_LIMIT_BYTES);
    std::vector<uint8_t> image;
    uint64_t landed = 0;
    EXPECT_FALSE(RewindTakeBackTo(0, image, &landed)) << "an empty history";
}

TEST_F(RewindTest, TheCeilingDropsTheOldestSnapshots) {
    RewindReset(REWIND_DEFAULT_LIMIT_BYTES);
    RunTakingSnapshots(0, 40);
    ASSERT_EQ(Rewind.snapshots.size(), 2u);
    // Room for the whole newest snapshot and about three differences.
    size_t limit = MachineStateBytes() + 3 * Rewind.changeBytes + Rewind.changeBytes / 2;
    Rewind.limitBytes = limit;
    RunTakingSnapshots(40, 200);
    EXPECT_LE(RewindBytes(), limit);
    EXPECT_EQ(RewindBytes(), HeldBytes());
    EXPECT_GT(Rewind.snapshots.front().frame, 18u) << "the first snapshots made room";
    EXPECT_GT(Rewind.snapshots.size(), 1u);
    // The oldest one kept is still whole: back to it, and on from there.
    uint64_t oldest = Rewind.snapshots.front().frame;
    EXPECT_EQ(GoBackTo(0), oldest);
    EXPECT_TRUE(Rewind.snapshots.empty());
    EXPECT_EQ(RewindBytes(), 0u);
    ExpectSameAsBefore(oldest, 200);
}

} // namespace
