// The face a host drives the machine through: held keys as the keyboard sees them, a state held
// ready between its check and its application, and the failures it tells its hosts.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "core/machine_face.h"
#include "dos/dos_services.h"
#include "tests/support/game_folders.h"
#include "tests/support/test_host.h"

namespace {

// Each case starts the busy guest from a game folder of its own, with no game pack in use.
class MachineFace : public GameFoldersTest {};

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

// A failure the face reports is text for the user that a host can show as it is: sentences from
// a capital to a full stop (or to the folder named on the last line), with no line feed after.
void ExpectToldAsASentence(const std::string& what, const std::string& error,
                           const std::string& folder) {
    SCOPED_TRACE(what);
    ASSERT_FALSE(error.empty());
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(error.front()))) << error;
    const size_t lastLine = error.rfind('\n');
    const bool endsWithFolder =
        lastLine != std::string::npos && error.substr(lastLine + 1) == folder;
    EXPECT_TRUE(error.back() == '.' || endsWithFolder) << error;
    EXPECT_NE(error.back(), '\n');
}

TEST_F(MachineFace, EveryFailureItReportsIsTextForTheUser) {
    struct BadProgram {
        const char* what;
        std::string bytes; // empty: no ZUB.EXE at all
    };
    const BadProgram programs[] = {
        {"no program", ""},
        {"not a program", "this is a text file, not a DOS program"},
        {"a header cut short", std::string("MZ\x10\x00\x40\x00", 6)},
    };
    for (const BadProgram& program : programs) {
        TestRemoveFolder(game);
        game = TestTempFolder("game");
        TestHostReset(game, settings);
        if (!program.bytes.empty()) {
            TestWriteFile(game + "/ZUB.EXE", program.bytes);
        }
        std::string error;
        EXPECT_FALSE(MachineStart(error));
        ExpectToldAsASentence(program.what, error, game);
    }

    Start("BUSY.EXE");
    TestRunFrames(5);
    std::vector<uint8_t> file;
    MachineSaveState(5, 0, file);
    std::vector<uint8_t> damaged = file;
    damaged[damaged.size() / 2] ^= 0x5A;
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } states[] = {
        {"not a state", std::vector<uint8_t>(file.size(), 0x41)},
        {"cut short", std::vector<uint8_t>(file.begin(), file.begin() + file.size() / 3)},
        {"damaged", damaged},
    };
    for (const auto& state : states) {
        uint64_t frame = 0;
        std::string error;
        EXPECT_FALSE(MachinePrepareState(state.bytes.data(), state.bytes.size(), &frame, error));
        ExpectToldAsASentence(state.what, error, game);
    }
}

} // namespace
