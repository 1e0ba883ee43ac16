// The face a host drives the machine through: held keys as the keyboard sees them, and a state
// held ready between its check and its application.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/machine_face.h"
#include "dos/dos_services.h"
#include "tests/support/test_host.h"

namespace {

// Each case starts the busy guest from a game folder of its own, with no game pack in use.
class MachineFace : public ::testing::Test {
protected:
    std::string settings;
    std::string game;

    void SetUp() override {
        settings = TestTempFolder("settings");
        game = TestTempFolder("game");
        TestHostReset(game, settings);
        MachineUseGamePack(nullptr, 0);
    }

    void TearDown() override {
        DosReset();
        TestRemoveFolder(settings);
        TestRemoveFolder(game);
    }
};

TEST_F(MachineFace, KeysHeldFollowTheEventsAndAreAllLetGo) {
    MachineReleaseKeys();
    TestRunFrames(2);
    MachineKeyEvent(0x1E, 1, 0); // A
    MachineKeyEvent(0x1D, 1, 1); // Right Ctrl: the extended Ctrl, not the left one
    EXPECT_TRUE(MachineKeyHeld(0x1E, 0));
    EXPECT_TRUE(MachineKeyHeld(0x1D, 1));
    EXPECT_FALSE(MachineKeyHeld(0x1D, 0));
    MachineKeyEvent(0x1E, 0, 0);
    EXPECT_FALSE(MachineKeyHeld(0x1E, 0));
    MachineReleaseKeys();
    EXPECT_FALSE(MachineKeyHeld(0x1D, 1));
}

TEST_F(MachineFace, AStateHeldReadyReplacesTheMachineOnlyWhenApplied) {
    TestRunFrames(20);
    std::vector<uint8_t> file;
    MachineSaveState(20, 1234, file);
    int64_t made = 0;
    std::string error;
    ASSERT_TRUE(MachineReadStateTime(file.data(), file.size(), &made, error)) << error;
    EXPECT_EQ(made, 1234);
    TestRunFrames(15);
    const uint64_t later = MachineFrameCount();

    uint64_t frame = 0;
    ASSERT_TRUE(MachinePrepareState(file.data(), file.size(), &frame, error)) << error;
    EXPECT_EQ(frame, 20u);
    EXPECT_FALSE(MachinePreparedStateWantsAmigaMusic());
    EXPECT_EQ(MachineFrameCount(), later); // checked, not yet applied
    MachineApplyPreparedState();

    std::vector<uint8_t> cut(file.begin(), file.begin() + file.size() / 2);
    EXPECT_FALSE(MachinePrepareState(cut.data(), cut.size(), &frame, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(MachineReadStateTime(cut.data(), 10, &made, error));
}

} // namespace
