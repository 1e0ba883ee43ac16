// The inventory knows every mutable record of the machine: each one the core's headers declare is
// in it or is named here as the host's or derived, and a machine loaded from a state holds
// every record of the machine that saved it, shows its picture at once and keeps the Amiga
// player's place only in the music it was playing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "amiga/tfmx.h"
#include "devices/vga.h"
#include "dos/dos_common.h"
#include "dos/dos_services.h"
#include "dos/game_pack.h"
#include "game_hooks/sound_hooks.h"
#include "machine/frame_step.h"
#include "sound/audio_mixer.h"
#include "state/machine_state.h"
#include "state/state_fields.h"
#include "tests/state/state_test_support.h"
#include "tests/support/test_host.h"
#include "tests/support/tfmx_builder.h"

namespace {

// Objects the core's headers declare that are not machine state, and why.
const std::set<std::string> NOT_MACHINE_STATE = {
    "ResultFlagsByte",   // constant table
    "ResultFlagsWord",   // constant table
    "VgaModeTable",      // constant table
    "BLOCK_TABLE",       // generated, constant
    "PROGRAM_CHECK",     // generated, constant
    "BlockHook",         // installed by the machine start
    "BlockStopSegments", // points at DispatchStops
    "BlockStopOffsets",
    "BlockChainTarget", // the running slice's cycle target, set by every dispatch
    "SliceRunner",      // the host's choice of slice runner
    "RunHaltedCycles",  // the process's run statistics
    "Switches",         // the process's environment, read at every start
    "GamePack",         // the host's pack, set once
    "Hooks",            // registered again by every start
    "DispatchStops",
    "Output",           // the host's output ring
    "MixerMusicSource", // the host's choice of what is heard
    "MachineProgram",   // the program's identity, in the state file's header
    "MACHINE_STATE_OTHER_VERSION",
    "Rewind",   // snapshots of the machine, kept for the host
    "RunAhead", // whether frames run ahead are running, cleared before each frame ends
};

// Every name declared with extern in the headers of the core's rooms.
std::set<std::string> DeclaredObjects() {
    std::set<std::string> names;
    const std::regex declaration(R"(^extern\s+(?:const\s+)?[\w:<>, ]+?[\s*&]+(\w+)\s*(\[|;))");
    for (const char* room : {"cpu", "devices", "dos", "sound", "audio_out", "amiga", "game_hooks",
                             "machine", "state", "translated"}) {
        for (const auto& entry :
             std::filesystem::directory_iterator(std::string(ZUB_SOURCE_DIR) + "/" + room)) {
            if (entry.path().extension() != ".h") {
                continue;
            }
            std::string text = TestReadFile(entry.path().string());
            size_t at = 0;
            while (at < text.size()) {
                size_t end = text.find('\n', at);
                end = end == std::string::npos ? text.size() : end;
                std::string line = text.substr(at, end - at);
                std::smatch match;
                if (std::regex_search(line, match, declaration)) {
                    names.insert(match[1]);
                }
                at = end + 1;
            }
        }
    }
    return names;
}

TEST(InventoryTest, EveryDeclaredRecordIsInTheInventoryOrNamedAsNotMachineState) {
    int count = 0;
    const MachineRecord* records = MachineRecords(&count);
    std::set<std::string> inventory;
    for (int i = 0; i < count; i++) {
        inventory.insert(records[i].name);
    }
    std::set<std::string> declared = DeclaredObjects();
    ASSERT_GT(declared.size(), 20u) << "the headers were read";
    for (const std::string& name : declared) {
        EXPECT_TRUE(inventory.count(name) || NOT_MACHINE_STATE.count(name))
            << name
            << " is declared by the core but is neither in the inventory nor named as "
               "not machine state";
    }
    for (const std::string& name : inventory) {
        if (name != "DosText" && name != "BlockRuntime") {
            EXPECT_TRUE(declared.count(name)) << name << " is in the inventory but not declared";
        }
    }
}

TEST(InventoryTest, RecordTagsAreDistinctAndSizesAddUp) {
    int count = 0;
    const MachineRecord* records = MachineRecords(&count);
    std::set<uint32_t> tags;
    size_t total = 0;
    for (int i = 0; i < count; i++) {
        EXPECT_TRUE(tags.insert(records[i].tag).second) << records[i].name;
        total += 12 + records[i].bytes;
    }
    EXPECT_EQ(total, MachineStateBytes());
}

class InventoryRoundTripTest : public ::testing::Test {
protected:
    std::string game;
    std::string settings;
    CaptureDevice capture;

    void SetUp() override {
        game = TestTempFolder("inventory-game");
        settings = TestTempFolder("inventory-settings");
        GamePackOpen(nullptr, 0);
    }
    void TearDown() override {
        DosReset();
        AudioClose();
        TestRemoveFolder(game);
        TestRemoveFolder(settings);
    }
};

// Where a loaded machine may differ from the one that saved: what the load sets itself.
struct Exempt {
    const char* record;
    size_t offset;
    size_t bytes;
};
const Exempt EXEMPT[] = {
    {"Vga", offsetof(VgaState, pictureChanged), sizeof(int)}, // drawn again
    {"MachineClock", offsetof(MachineClockState, paceBaseMicros),
     sizeof(uint64_t) * 2},        // pacing from the host's clock now
    {"DosCommon", 0, sizeof(int)}, // the slot where the process's log switch was, written as 0
};

// Records that any bytes are good for: they get a pattern, so that a field a load leaves out
// shows even where the running game keeps it zero.
const char* const PATTERNED[] = {"Cpu",         "Pit",        "Speaker",        "Keyboard",
                                 "Dma",         "oplAddress", "oplSamplesOwed", "DosCommon",
                                 "MachineClock"};
// The fields of those that must agree with other records (the machine's time, the samples the
// FM chip owes the mixer) keep their saved bytes.
const Exempt UNPATTERNED[] = {
    {"Cpu", offsetof(CpuState, cycles), sizeof(uint64_t)},
    {"MachineClock", offsetof(MachineClockState, frameCount), sizeof(uint64_t)},
    {"oplSamplesOwed", 0, sizeof(uint32_t)},
};

int InRange(const Exempt* ranges, size_t count, const char* record, size_t k) {
    for (size_t i = 0; i < count; i++) {
        if (std::strcmp(ranges[i].record, record) == 0 && k >= ranges[i].offset &&
            k < ranges[i].offset + ranges[i].bytes) {
            return 1;
        }
    }
    return 0;
}

TEST_F(InventoryRoundTripTest, ALoadedMachineHoldsEveryRecordOfTheOneThatSaved) {
    StartBusy(game, settings, capture);
    ASSERT_TRUE(RunRecorded(0, 57, BUSY_KEYS, nullptr));
    std::vector<uint8_t> saved = MachineImage();
    int count = 0;
    const MachineRecord* records = MachineRecords(&count);
    size_t at = 0;
    for (int i = 0; i < count; i++) {
        for (const char* name : PATTERNED) {
            if (std::strcmp(name, records[i].name) != 0) {
                continue;
            }
            uint8_t* bytes = saved.data() + at + 12;
            for (size_t k = 0; k < records[i].bytes; k++) {
                if (!InRange(UNPATTERNED, std::size(UNPATTERNED), name, k)) {
                    bytes[k] = static_cast<uint8_t>(k * 29 + 7);
                }
            }
            ASSERT_TRUE(records[i].check(bytes)) << name;
        }
        at += 12 + records[i].bytes;
    }

    StartBusy(game, settings, capture);
    ASSERT_TRUE(RunRecorded(0, 5, {}, nullptr));
    MachineStatePrepared prepared;
    std::string error;
    ASSERT_TRUE(MachineStatePrepare(saved, prepared, error)) << error;
    MachineStateApply(prepared);
    std::vector<uint8_t> loaded = MachineImage();
    ASSERT_EQ(loaded.size(), saved.size());

    static_assert(offsetof(MachineClockState, paceBasePit) ==
                  offsetof(MachineClockState, paceBaseMicros) + sizeof(uint64_t));
    at = 0;
    for (int i = 0; i < count; i++) {
        const uint8_t* a = saved.data() + at + 12;
        const uint8_t* b = loaded.data() + at + 12;
        for (size_t k = 0; k < records[i].bytes; k++) {
            if (!InRange(EXEMPT, std::size(EXEMPT), records[i].name, k) && a[k] != b[k]) {
                ADD_FAILURE() << records[i].name << " differs at byte " << k;
                break;
            }
        }
        at += 12 + records[i].bytes;
    }
}

// The bytes of each record that no field of a state file holds: padding between its members,
// the slots of process switches, and what a load sets itself (EXEMPT), counted by writing the
// record's fields from bytes that each say where they are. A member that its fields function
// leaves out would be lost by every state file: it shows here as more bytes left out.
struct LeftOut {
    const char* record;
    size_t bytes;
};
const LeftOut LEFT_OUT[] = {
    {"Cpu", 4},  // padding
    {"Vga", 17}, // pictureChanged, padding
    {"Pit", 10}, // padding
    {"Speaker", 0},      {"Pic", 0},
    {"Keys", 0},         {"Keyboard", 3}, // padding
    {"Dma", 0},          {"Sb", 15},      // padding
    {"Opl", 29},                          // padding
    {"oplAddress", 0},   {"oplSamplesOwed", 0},
    {"Mixer", 4},                              // the music heard, the host's
    {"Tfmx", 122},                             // the module and samples, the host's; padding
    {"SoundHooks", 4},                         // the sound log switch
    {"DosFiles", 80},                          // five reserved bytes a file
    {"DosMemory", 2},                          // padding
    {"DosCommon", 4},                          // the DOS log switch
    {"DosText", 0},      {"MachineClock", 24}, // the pacing base, padding
    {"BlockRuntime", 0}, {"GuestMemory", 0},
    {"MixerFilter", 0},
};

TEST(InventoryTest, StateFilesHoldEveryMemberOfEveryRecord) {
    int count = 0;
    const MachineRecord* records = MachineRecords(&count);
    for (int i = 0; i < count; i++) {
        const MachineRecord& record = records[i];
        ASSERT_NE(record.fields, nullptr) << record.name;
        std::vector<uint8_t> covered(record.bytes, 0);
        // Three passes: each byte says where it is, eight bits of its offset at a time.
        std::vector<std::vector<uint8_t>> passes;
        for (int pass = 0; pass < 3; pass++) {
            std::vector<uint8_t> bytes(record.bytes);
            for (size_t k = 0; k < bytes.size(); k++) {
                bytes[k] = static_cast<uint8_t>(k >> (8 * pass));
            }
            std::vector<uint8_t> fields;
            StateFields writer(fields);
            record.fields(writer, bytes.data());
            passes.push_back(fields);
        }
        const std::vector<uint8_t>& f = passes[0];
        for (size_t at = 0; at + STATE_FIELD_HEAD_BYTES <= f.size();) {
            uint32_t width = f[at + 2] | f[at + 3] << 8 | f[at + 4] << 16 |
                             static_cast<uint32_t>(f[at + 5]) << 24;
            size_t value = at + STATE_FIELD_HEAD_BYTES;
            for (size_t j = 0; j < width; j++) {
                size_t from = passes[0][value + j] | passes[1][value + j] << 8 |
                              static_cast<size_t>(passes[2][value + j]) << 16;
                ASSERT_LT(from, covered.size()) << record.name;
                covered[from] = 1;
            }
            at = value + width;
        }
        size_t leftOut = static_cast<size_t>(std::count(covered.begin(), covered.end(), 0));
        size_t expected = ~size_t{0};
        for (const LeftOut& known : LEFT_OUT) {
            if (std::strcmp(known.record, record.name) == 0) {
                expected = known.bytes;
            }
        }
        EXPECT_EQ(leftOut, expected) << record.name << ": bytes no field holds";
    }
}

// Where a record's slot of a process switch lies in the records, the machine's.
struct SwitchSlot {
    const char* record;
    size_t offset;
};
const SwitchSlot SWITCH_SLOTS[] = {
    {"Mixer", offsetof(AudioMixer, oplCur) + sizeof(int)},
    {"SoundHooks", 0},
    {"DosCommon", 0},
};

// States saved while a switch was on hold a 1 in its slot: a load of one leaves the process's
// switches as they are, on or off, and the slots are saved as zero again.
TEST_F(InventoryRoundTripTest, ALoadedStateLeavesTheProcessSwitchesAsTheyAre) {
    StartBusy(game, settings, capture);
    ASSERT_TRUE(RunRecorded(0, 20, BUSY_KEYS, nullptr));
    std::vector<uint8_t> saved = MachineImage();
    int count = 0;
    const MachineRecord* records = MachineRecords(&count);
    std::vector<size_t> slots;
    for (const SwitchSlot& slot : SWITCH_SLOTS) {
        size_t at = 0;
        int i = 0;
        while (i < count && std::strcmp(records[i].name, slot.record) != 0) {
            at += 12 + records[i].bytes;
            i++;
        }
        ASSERT_LT(i, count) << slot.record;
        slots.push_back(at + 12 + slot.offset);
        ASSERT_EQ(saved[slots.back()], 0) << slot.record << " saves its slot as zero";
        saved[slots.back()] = 1;
    }
    for (int on : {0, 1}) {
        SCOPED_TRACE(on ? "switches on" : "switches off");
        if (on) {
            setenv("ZUB_DOSLOG", "", 1);
            setenv("ZUB_SNDLOG", "", 1);
        }
        StartBusy(game, settings, capture);
        SetMusicSource(on);
        MachineStatePrepared prepared;
        std::string error;
        ASSERT_TRUE(MachineStatePrepare(saved, prepared, error)) << error;
        MachineStateApply(prepared);
        EXPECT_EQ(MixerMusicSource, on);
        EXPECT_EQ(DosLogEnabled(), on != 0);
        EXPECT_EQ(SoundLogEnabled(), on != 0);
        std::vector<uint8_t> again = MachineImage();
        for (size_t k : slots) {
            EXPECT_EQ(again[k], 0) << "byte " << k << " is saved as zero again";
        }
        unsetenv("ZUB_DOSLOG");
        unsetenv("ZUB_SNDLOG");
        SetMusicSource(0);
    }
}

// The state's own records, applied to the running machine.
void Apply(const std::vector<uint8_t>& image) {
    MachineStatePrepared prepared;
    std::string error;
    ASSERT_TRUE(MachineStatePrepare(image, prepared, error)) << error;
    MachineStateApply(prepared);
}

// The renderer still holds the replaced machine's picture: a load or a rewind while the game is
// paused shows the loaded machine's at once, before any frame has run.
TEST_F(InventoryRoundTripTest, ALoadedMachineShowsItsOwnPictureAtOnce) {
    StartBusy(game, settings, capture);
    ASSERT_TRUE(RunRecorded(0, 40, BUSY_KEYS, nullptr));
    const std::vector<uint32_t> savedPicture = TestHost.lastFramePixels;
    ASSERT_FALSE(savedPicture.empty());
    ASSERT_NE(std::count(savedPicture.begin(), savedPicture.end(), savedPicture[0]),
              static_cast<long>(savedPicture.size()))
        << "the picture shows the guest, not one colour";
    std::vector<uint8_t> saved = MachineImage();
    ASSERT_TRUE(RunRecorded(40, 60, BUSY_KEYS, nullptr));
    ASSERT_TRUE(TestHost.lastFramePixels != savedPicture) << "the picture has moved on";
    Apply(saved);
    PresentMachinePicture();
    EXPECT_TRUE(TestHost.lastFramePixels == savedPicture);
}

// The Amiga player goes on from a state only with the music it was playing: its positions mean
// nothing in other music, even music of the same sizes, which starts from silence.
TEST_F(InventoryRoundTripTest, TheAmigaPlayerGoesOnOnlyWithItsOwnMusic) {
    struct Case {
        const char* name;
        bool otherModule;
        bool otherSamples;
        bool goesOn;
    } cases[] = {
        {"the same music", false, false, true},
        {"another module of the same size", true, false, false},
        {"other samples of the same size", false, true, false},
    };
    const std::vector<uint8_t> mdat = BuildTfmxModule(TfmxDemoModule());
    const std::vector<uint8_t> smpl = BuildTfmxSamples(4096);
    auto load = [](const std::vector<uint8_t>& module, const std::vector<uint8_t>& samples) {
        return TfmxLoad(module.data(), static_cast<uint32_t>(module.size()), samples.data(),
                        static_cast<uint32_t>(samples.size()));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartBusy(game, settings, capture);
        ASSERT_TRUE(load(mdat, smpl));
        TfmxStartSong(0);
        ASSERT_TRUE(RunRecorded(0, 45, BUSY_KEYS, nullptr));
        ASSERT_TRUE(TfmxSongPlaying());
        const uint16_t savedStep = Tfmx.tracks[0].step;
        ASSERT_GT(savedStep, 0) << "in the middle of a pattern";
        std::vector<uint8_t> saved = MachineImage();

        std::vector<uint8_t> otherMdat = mdat;
        std::vector<uint8_t> otherSmpl = smpl;
        otherMdat.back() ^= c.otherModule ? 1 : 0;
        otherSmpl.back() ^= c.otherSamples ? 1 : 0;
        ASSERT_TRUE(load(otherMdat, otherSmpl));
        const uint64_t loadedDigest = Tfmx.musicDigest;
        Apply(saved);
        EXPECT_EQ(Tfmx.musicDigest, loadedDigest) << "the loaded music stays";
        EXPECT_EQ(TfmxSongPlaying() != 0, c.goesOn);
        EXPECT_EQ(Tfmx.tracks[0].step, c.goesOn ? savedStep : 0);
    }
}

} // namespace
