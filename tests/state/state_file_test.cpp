// Damaged state files are refused with a message saying what is wrong, and the running game is
// left exactly as it was.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "devices/keyboard.h"
#include "dos/dos_services.h"
#include "dos/game_pack.h"
#include "machine/frame_step.h"
#include "machine/machine_start.h"
#include "sound/audio_mixer.h"
#include "sound/sound_blaster.h"
#include "state/machine_state.h"
#include "state/state_file.h"
#include "tests/state/state_test_support.h"
#include "tests/support/test_host.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; i++) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint32_t Get32(const Bytes& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// The file's CRC made right again after a change.
void FixCrc(Bytes& file) {
    size_t at = file.size() - 4;
    Put32(file, at, static_cast<uint32_t>(crc32(0, file.data(), static_cast<uInt>(at))));
}

// The records of a file, changed by edit, packed again into a file with a right CRC.
Bytes Repacked(const Bytes& file, const std::function<void(Bytes&)>& edit) {
    Bytes records(Get32(file, 40));
    uLongf produced = static_cast<uLongf>(records.size());
    uncompress(records.data(), &produced, file.data() + 48, Get32(file, 44));
    edit(records);
    uLongf packed = compressBound(static_cast<uLong>(records.size()));
    Bytes out(48 + packed + 4);
    std::memcpy(out.data(), file.data(), 48);
    compress(out.data() + 48, &packed, records.data(), static_cast<uLong>(records.size()));
    out.resize(48 + packed + 4);
    Put32(out, 40, static_cast<uint32_t>(records.size()));
    Put32(out, 44, static_cast<uint32_t>(packed));
    FixCrc(out);
    return out;
}

// Where a record's bytes begin in the records.
size_t RecordAt(const char* name) {
    int count = 0;
    const MachineRecord* records = MachineRecords(&count);
    size_t at = 0;
    for (int i = 0; i < count; i++) {
        if (std::strcmp(records[i].name, name) == 0) {
            return at;
        }
        at += 12 + records[i].bytes;
    }
    return 0;
}

struct DamageCase {
    const char* name;
    std::function<Bytes(const Bytes&)> damage;
    const char* message;
};

class StateFileTest : public ::testing::Test {
protected:
    std::string game;
    std::string settings;
    CaptureDevice capture;

    void SetUp() override {
        game = TestTempFolder("statefile-game");
        settings = TestTempFolder("statefile-settings");
        GamePackOpen(nullptr, 0);
        StartBusy(game, settings, capture);
        ASSERT_TRUE(RunRecorded(0, 40, BUSY_KEYS, nullptr));
    }
    void TearDown() override {
        DosReset();
        AudioClose();
        TestRemoveFolder(game);
        TestRemoveFolder(settings);
    }

    // Loading file fails with a message holding `expected`, and the machine stays as it was
    // and runs on.
    void ExpectRefused(const Bytes& file, const std::string& expected) {
        Bytes before = MachineImage();
        std::string message = LoadStateBytes(file);
        EXPECT_NE(message.find(expected), std::string::npos) << "message: " << message;
        EXPECT_TRUE(MachineImage() == before) << "the running machine was touched";
    }
};

TEST_F(StateFileTest, HeaderNamesTheProgramTheFrameAndTheTime) {
    Bytes file = SaveStateBytes(40);
    StateFileInfo info;
    std::string error;
    ASSERT_TRUE(StateFileReadInfo(file.data(), file.size(), info, error)) << error;
    EXPECT_EQ(info.formatVersion, STATE_FILE_FORMAT_VERSION);
    EXPECT_EQ(info.programIdentity, MachineProgram.identity);
    EXPECT_EQ(info.frame, 40u);
    EXPECT_EQ(info.timeMade, 1700000000);
    EXPECT_EQ(std::memcmp(file.data(), "ZUBSTATE", 8), 0);
}

TEST_F(StateFileTest, DamagedFilesAreRefusedAndTheGameGoesOn) {
    Bytes good = SaveStateBytes(40);
    ASSERT_TRUE(RunRecorded(40, 44, BUSY_KEYS, nullptr));
    const DamageCase CASES[] = {
        {"empty", [](const Bytes&) { return Bytes(); }, "not a ZUB64 save state"},
        {"another kind of file",
         [](const Bytes&) {
             std::string text = "P2PK this is a game pack, not a state";
             return Bytes(text.begin(), text.end());
         },
         "not a ZUB64 save state"},
        {"only the magic", [](const Bytes& f) { return Bytes(f.begin(), f.begin() + 8); },
         "cut short"},
        {"cut in the header", [](const Bytes& f) { return Bytes(f.begin(), f.begin() + 30); },
         "cut short"},
        {"cut in half",
         [](const Bytes& f) {
             return Bytes(f.begin(), f.begin() + static_cast<long>(f.size() / 2));
         },
         "cut short"},
        {"last byte missing", [](const Bytes& f) { return Bytes(f.begin(), f.end() - 1); },
         "cut short"},
        {"a byte more",
         [](const Bytes& f) {
             Bytes b = f;
             b.push_back(0);
             return b;
         },
         "damaged"},
        {"a changed record byte",
         [](const Bytes& f) {
             Bytes b = f;
             b[48 + (b.size() - 52) / 2] ^= 0x20;
             return b;
         },
         "damaged"},
        {"a changed check sum",
         [](const Bytes& f) {
             Bytes b = f;
             b.back() ^= 1;
             return b;
         },
         "damaged"},
        {"a newer format",
         [](const Bytes& f) {
             Bytes b = f;
             Put32(b, 8, STATE_FILE_FORMAT_VERSION + 1);
             return b;
         },
         "newer version"},
        {"another program",
         [](const Bytes& f) {
             Bytes b = f;
             b[16] ^= 1;
             FixCrc(b);
             return b;
         },
         "belongs to another game"},
        {"records that are not a zlib stream",
         [](const Bytes& f) {
             Bytes b = f;
             b[48] ^= 0xFF;
             FixCrc(b);
             return b;
         },
         "damaged"},
        {"a record of another version",
         [](const Bytes& f) {
             return Repacked(f, [](Bytes& r) { Put32(r, RecordAt("Opl") + 4, 2); });
         },
         "another version"},
        {"fewer records",
         [](const Bytes& f) { return Repacked(f, [](Bytes& r) { r.resize(r.size() - 100); }); },
         "another version"},
        {"a key ring index outside the ring",
         [](const Bytes& f) {
             return Repacked(f, [](Bytes& r) { Put32(r, RecordAt("Keys") + 12 + 64, 200); });
         },
         "its Keys record"},
        {"a key ring head one past its last byte",
         [](const Bytes& f) {
             return Repacked(f, [](Bytes& r) {
                 Put32(r, RecordAt("Keys") + 12 + offsetof(KeyRing, head), KEY_RING_BYTES);
             });
         },
         "its Keys record"},
        {"a key ring tail one past its last byte",
         [](const Bytes& f) {
             return Repacked(f, [](Bytes& r) {
                 Put32(r, RecordAt("Keys") + 12 + offsetof(KeyRing, tail), KEY_RING_BYTES);
             });
         },
         "its Keys record"},
        {"a Sound Blaster without a sample rate",
         [](const Bytes& f) {
             return Repacked(f, [](Bytes& r) {
                 Put32(r, RecordAt("Sb") + 12 + offsetof(SbDsp, sampleRate), 0);
             });
         },
         "its Sb record"},
        // Times that disagree would have the machine or its mixer work through the years
        // between them before the game went on.
        {"a frame count far from the processor's time",
         [](const Bytes& f) {
             return Repacked(f, [](Bytes& r) {
                 Put32(r,
                       RecordAt("MachineClock") + 12 + offsetof(MachineClockState, frameCount) + 4,
                       0x16);
             });
         },
         "times of its records"},
        {"a mixer a second behind the processor",
         [](const Bytes& f) {
             return Repacked(f, [](Bytes& r) {
                 size_t at = RecordAt("Mixer") + 12 + offsetof(AudioMixer, sampleIndex);
                 Put32(r, at, Get32(r, at) - 44100);
             });
         },
         "times of its records"},
        {"the mixer's level changes placed a second ahead of the processor",
         [](const Bytes& f) {
             return Repacked(f, [](Bytes& r) {
                 size_t at = RecordAt("MixerFilter") + 12 + offsetof(MixerFilters, stepsFrom);
                 Put32(r, at, Get32(r, at) + 1193182);
             });
         },
         "times of its records"},
        {"a speaker level the speaker never has",
         [](const Bytes& f) {
             return Repacked(f, [](Bytes& r) {
                 Put32(r, RecordAt("MixerFilter") + 12 + offsetof(MixerFilters, speakerLevel),
                       2999);
             });
         },
         "its MixerFilter record"},
        {"a Sound Blaster rate no time constant gives",
         [](const Bytes& f) {
             return Repacked(f, [](Bytes& r) {
                 Put32(r, RecordAt("Sb") + 12 + offsetof(SbDsp, sampleRate), 0x7FFFFFFF);
             });
         },
         "its Sb record"},
        {"FM samples owed beyond the count that is settled",
         [](const Bytes& f) {
             return Repacked(f, [](Bytes& r) { Put32(r, RecordAt("oplSamplesOwed") + 12, ~0u); });
         },
         "its oplSamplesOwed record"},
        {"an open file with a path for a name",
         [](const Bytes& f) {
             return Repacked(f, [](Bytes& r) {
                 std::memcpy(&r[RecordAt("DosFiles") + 12 + 16], "../../etc/passwd", 17);
             });
         },
         "cannot be opened again"},
    };
    for (const DamageCase& c : CASES) {
        SCOPED_TRACE(c.name);
        ExpectRefused(c.damage(good), c.message);
    }
    ASSERT_TRUE(RunRecorded(44, 50, BUSY_KEYS, nullptr)) << "the game runs on";
}

TEST_F(StateFileTest, EveryBitFlipIsRefused) {
    Bytes good = SaveStateBytes(40);
    std::mt19937 random(21);
    for (int i = 0; i < 300; i++) {
        Bytes bad = good;
        size_t bit = random() % (bad.size() * 8);
        bad[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        std::string message = LoadStateBytes(bad);
        ASSERT_FALSE(message.empty()) << "bit " << bit << " flipped and the state was loaded";
    }
}

TEST_F(StateFileTest, AStateWhoseOpenFileIsGoneIsRefused) {
    Bytes file = SaveStateBytes(40);
    ASSERT_EQ(std::remove((game + "/BUSYIN.DAT").c_str()), 0);
    ExpectRefused(file, "BUSYIN.DAT open when the state was saved");
}

} // namespace
