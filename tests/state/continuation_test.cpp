// A run loaded from a state saved at frame k goes on exactly as the run that saved it: the same
// pictures after k and the same sound from k, with every device busy at the moment of the save.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "amiga/tfmx.h"
#include "devices/keyboard.h"
#include "devices/pit.h"
#include "dos/dos_services.h"
#include "dos/game_pack.h"
#include "dos/host_files.h"
#include "game_hooks/sound_hooks.h"
#include "machine/frame_step.h"
#include "machine/machine_start.h"
#include "sound/opl2.h"
#include "sound/sound_blaster.h"
#include "state/machine_state.h"
#include "tests/state/state_test_support.h"
#include "tests/support/test_host.h"
#include "tests/support/tfmx_builder.h"

namespace {

struct ContinuationCase {
    const char* name;
    uint64_t restartFrame; // 0: none
    uint64_t saveFrame;
    uint64_t endFrame;
    int amiga; // the Amiga song plays and is heard
};

const ContinuationCase CASES[] = {
    {"key bytes waiting, one latched", 0, 23, 110, 0},
    {"in the middle of everything", 0, 55, 110, 0},
    {"after a restart", 30, 62, 120, 0},
    {"Amiga song in the middle of a pattern", 0, 45, 110, 1},
};

// The files of folder that a file being written waits in.
std::vector<std::string> StagedFiles(const std::string& folder) {
    std::vector<std::string> staged;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        if (IsStagedFileName(name.c_str(), nullptr)) {
            staged.push_back(folder + "/" + name);
        }
    }
    return staged;
}

class ContinuationTest : public CapturedGameTest {
protected:
    void StartCase(const ContinuationCase& c) {
        StartBusy(game, settings, capture);
        if (c.amiga) {
            std::vector<uint8_t> mdat = BuildTfmxModule(TfmxDemoModule());
            std::vector<uint8_t> smpl = BuildTfmxSamples(4096);
            ASSERT_TRUE(TfmxLoad(mdat.data(), static_cast<uint32_t>(mdat.size()), smpl.data(),
                                 static_cast<uint32_t>(smpl.size())));
            TfmxStartSong(0);
        }
        SetMusicSource(c.amiga);
    }
};

// What the busy guest must be doing when the state is made, for the case to mean anything.
void ExpectBusy(const ContinuationCase& c) {
    EXPECT_TRUE(Sb.transferActive && Sb.autoInit) << "Sound Blaster DMA runs auto-init";
    EXPECT_GT(Sb.blockEnd, PitNow()) << "in the middle of a block";
    int sounding = 0;
    for (const OplSlot& slot : Opl.slots) {
        sounding += slot.egLevel < 511 && slot.egLevel > 0;
    }
    EXPECT_GT(sounding, 0) << "an OPL envelope on its way";
    EXPECT_EQ(Pit.channels[0].mode, 0) << "the one shot";
    EXPECT_NE(Pit.nextTimerTick, TIME_NONE) << "the one shot is pending";
    int open = 0;
    for (const DosFile& file : DosFiles.slots) {
        open += file.hostFile != nullptr;
    }
    EXPECT_EQ(open, 2) << "one file read, one written";
    if (c.saveFrame == 23) {
        EXPECT_TRUE(Keyboard.outputFull) << "a key byte latched";
        EXPECT_NE(Keys.head, Keys.tail) << "key bytes waiting in the ring";
    }
    if (c.amiga) {
        EXPECT_TRUE(TfmxSongPlaying());
        EXPECT_GT(Tfmx.tracks[0].step, 0) << "in the middle of a pattern";
    }
}

TEST_F(ContinuationTest, LoadedRunGoesOnAsTheRunThatSaved) {
    for (const ContinuationCase& c : CASES) {
        SCOPED_TRACE(c.name);
        // The run that saves, straight on to the end.
        StartCase(c);
        Recording straight;
        uint64_t from = 0;
        if (c.restartFrame != 0) {
            ASSERT_TRUE(RunRecorded(0, c.restartFrame, BUSY_KEYS, nullptr));
            char message[512];
            ASSERT_TRUE(StartMachine(message, sizeof message));
            from = c.restartFrame;
        }
        ASSERT_TRUE(RunRecorded(from, c.saveFrame, BUSY_KEYS, nullptr));
        ExpectBusy(c);
        capture.Drain();
        size_t soundAtSave = capture.frames.size();
        uint64_t writtenAtSave = DosFilePosition(DosFiles.slots[1]);
        std::vector<uint8_t> state = SaveStateBytes(c.saveFrame);
        ASSERT_TRUE(RunRecorded(c.saveFrame, c.endFrame, BUSY_KEYS, &straight));
        capture.Drain();
        straight.sound.assign(capture.frames.begin() + static_cast<long>(soundAtSave),
                              capture.frames.end());
        DosReset();
        std::string written = TestReadFile(settings + "/BUSYOUT.DAT");

        // Another run of the game, some way in, replaced by the state.
        StartCase(c);
        ASSERT_TRUE(RunRecorded(0, 9, {}, nullptr));
        AudioClose();
        capture.frames.clear();
        AudioOpen(&capture);
        ASSERT_EQ(LoadStateBytes(state), "");
        EXPECT_EQ(MachineClock.frameCount, c.saveFrame - from);
        Recording loaded;
        ASSERT_TRUE(RunRecorded(c.saveFrame, c.endFrame, BUSY_KEYS, &loaded));
        capture.Drain();
        loaded.sound = capture.frames;
        DosReset();

        ASSERT_EQ(loaded.pictures.size(), straight.pictures.size());
        for (size_t i = 0; i < straight.pictures.size(); i++) {
            ASSERT_TRUE(loaded.pictures[i] == straight.pictures[i])
                << "frame " << c.saveFrame + 1 + i;
        }
        ASSERT_EQ(loaded.sound.size(), straight.sound.size());
        EXPECT_EQ(std::memcmp(loaded.sound.data(), straight.sound.data(),
                              loaded.sound.size() * sizeof(AudioFrame)),
                  0);
        // What the game wrote after the save is written again, at the same place.
        std::string rewritten = TestReadFile(settings + "/BUSYOUT.DAT");
        ASSERT_GT(written.size(), writtenAtSave);
        EXPECT_EQ(rewritten.substr(writtenAtSave), written.substr(writtenAtSave));
    }
}

// A state loaded while the running game is writing a file: the old file stays whole until the
// running game stops, the loaded game goes on from a copy of what had been written, and a load
// that is prepared but never applied leaves nothing behind.
TEST_F(ContinuationTest, ALoadWhileTheGameWritesAFileNeverCutsItsTarget) {
    const std::string older = "an older file, whole";
    TestWriteFile(settings + "/BUSYOUT.DAT", older);
    StartBusy(game, settings, capture);
    ASSERT_TRUE(RunRecorded(0, 20, {}, nullptr));
    std::vector<uint8_t> state = SaveStateBytes(20);
    ASSERT_TRUE(RunRecorded(20, 40, {}, nullptr));
    EXPECT_EQ(TestReadFile(settings + "/BUSYOUT.DAT"), older);
    ASSERT_EQ(StagedFiles(settings).size(), 1u);
    const std::string written = TestReadFile(StagedFiles(settings)[0]);
    ASSERT_GT(written.size(), 40u);

    {
        std::vector<uint8_t> image;
        MachineStateSave(image);
        MachineStatePrepared prepared;
        std::string error;
        ASSERT_TRUE(MachineStatePrepare(std::move(image), prepared, error)) << error;
        EXPECT_EQ(StagedFiles(settings).size(), 2u) << "a copy for the machine to be";
    }
    EXPECT_EQ(StagedFiles(settings).size(), 1u) << "gone with the machine that never ran";
    EXPECT_EQ(TestReadFile(settings + "/BUSYOUT.DAT"), older);

    ASSERT_EQ(LoadStateBytes(state), "");
    EXPECT_EQ(TestReadFile(settings + "/BUSYOUT.DAT"), written)
        << "the game that stopped has its file in place";
    ASSERT_TRUE(RunRecorded(20, 40, {}, nullptr));
    EXPECT_EQ(TestReadFile(settings + "/BUSYOUT.DAT"), written);
    DosReset();
    // The loaded game wrote the same bytes from the same place on, over a whole copy.
    EXPECT_EQ(TestReadFile(settings + "/BUSYOUT.DAT"), written);
    EXPECT_TRUE(StagedFiles(settings).empty());
}

} // namespace
