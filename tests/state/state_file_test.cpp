// Damaged state files are refused with a message saying what is wrong, and the running game is
// left exactly as it was.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/machine_face.h"
#include "devices/keyboard.h"
#include "devices/pic.h"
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

// Stores value low byte first over the four bytes at `at`: 0x12345678 becomes 78 56 34 12. It only
// overwrites, so the vector must already reach to at + 4.
void Put32(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; i++) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Reads back what Put32 stores. The top byte is cast before its shift because a byte of 0x80 or
// more, shifted by 24 as an int, would reach the sign bit.
uint32_t Get32(const Bytes& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// The file's CRC made right again after a change.
void FixCrc(Bytes& file) {
    // The check sum is the last four bytes and covers everything before them, the header included,
    // so this has to be the last change made to a file.
    size_t at = file.size() - 4;
    Put32(file, at, static_cast<uint32_t>(crc32(0, file.data(), static_cast<uInt>(at))));
}

// The records of a file, changed by edit, packed again into a file with a right CRC (a file
// without a picture, as the tests' saves are).
Bytes Repacked(const Bytes& file, const std::function<void(Bytes&)>& edit) {
    const size_t header = STATE_FILE_HEADER_BYTES;
    // The header holds the size of the unpacked records at 40 and of the packed ones at 44. The
    // first sizes this buffer, so one call can unpack the whole stream.
    Bytes records(Get32(file, 40));
    uLongf produced = static_cast<uLongf>(records.size());
    uncompress(records.data(), &produced, file.data() + header, Get32(file, 44));
    edit(records);
    // compressBound gives the largest size the packed records can take. The output is allocated
    // for that, compress sets packed to the length really written, and the resize then cuts the
    // file to it plus four bytes of check sum.
    uLongf packed = compressBound(static_cast<uLong>(records.size()));
    Bytes out(header + packed + 4);
    std::memcpy(out.data(), file.data(), header);
    compress(out.data() + header, &packed, records.data(), static_cast<uLong>(records.size()));
    out.resize(header + packed + 4);
    // Edit may have changed the size of the records, and the new stream is rarely as long as the
    // old one. With both sizes written again, an edited file gets past the outer checks and is
    // judged by its records.
    Put32(out, 40, static_cast<uint32_t>(records.size()));
    Put32(out, 44, static_cast<uint32_t>(packed));
    Put32(out, 56, 0);
    FixCrc(out);
    return out;
}

// The records of a state taken apart into their fields, to be edited and joined again.
struct Field {
    // Stored in two bytes, low byte first, followed by a four-byte width and then the value.
    uint16_t number;
    Bytes value;
};
// In the file a record is its tag, a four-byte count of the bytes after that eight-byte head, and
// its fields one after another.
struct Record {
    uint32_t tag;
    std::vector<Field> fields;
};

// Puts the first character in the lowest byte, so that Put32 writes a tag as its letters in
// reading order. Four characters are read, which is why short tags are filled up with underscores,
// as in "SB__". The uint8_t casts keep a negative char from spreading into the other bytes.
uint32_t TagOf(const char* text) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

// Steps through the records by their counts and through each record's fields by their widths. The
// widths are not compared with the record's end, so r must be well formed, as the records of a
// fresh save are.
std::vector<Record> RecordsOf(const Bytes& r) {
    std::vector<Record> records;
    for (size_t at = 0; at + 8 <= r.size();) {
        Record record{Get32(r, at), {}};
        // The count leaves out the record's own head: one field of four bytes takes 6 + 4 = 10, so
        // the count is 10 and the next record starts 18 bytes on.
        size_t end = at + 8 + Get32(r, at + 4);
        for (size_t f = at + 8; f + 6 <= end;) {
            uint32_t width = Get32(r, f + 2);
            record.fields.push_back({static_cast<uint16_t>(r[f] | r[f + 1] << 8),
                                     Bytes(r.begin() + static_cast<long>(f + 6),
                                           r.begin() + static_cast<long>(f + 6 + width))});
            f += 6 + width;
        }
        records.push_back(record);
        at = end;
    }
    return records;
}

// The reverse of RecordsOf. Widths and counts are worked out from the contents and not kept in
// Field or Record, so an edit may resize, add, drop or reorder parts and the lengths still agree.
Bytes Joined(const std::vector<Record>& records) {
    Bytes r;
    for (const Record& record : records) {
        // Kept as an index because r grows below and may move its bytes. The eight bytes of the
        // head are reserved now, and the count is filled in once the fields have been written.
        size_t head = r.size();
        r.resize(head + 8);
        Put32(r, head, record.tag);
        for (const Field& field : record.fields) {
            size_t at = r.size();
            r.resize(at + 6);
            r[at] = static_cast<uint8_t>(field.number);
            r[at + 1] = static_cast<uint8_t>(field.number >> 8);
            Put32(r, at + 2, static_cast<uint32_t>(field.value.size()));
            r.insert(r.end(), field.value.begin(), field.value.end());
        }
        Put32(r, head + 4, static_cast<uint32_t>(r.size() - head - 8));
    }
    return r;
}

// A file whose records, taken apart into their fields, edit changed.
Bytes Refielded(const Bytes& file, const std::function<void(std::vector<Record>&)>& edit) {
    // The result has matching lengths and a right check sum, so a refusal of it comes from what
    // the records say and not from how the file is built.
    return Repacked(file, [&](Bytes& r) {
        std::vector<Record> records = RecordsOf(r);
        edit(records);
        r = Joined(records);
    });
}

// The reference points into records and is good only until that vector is changed. A missing tag
// marks the test as failed and gives the first record, since a function that returns a value
// cannot use a fatal ASSERT; records must not be empty.
Record& RecordNamed(std::vector<Record>& records, const char* tag) {
    for (Record& record : records) {
        if (record.tag == TagOf(tag)) {
            return record;
        }
    }
    ADD_FAILURE() << "no record " << tag;
    return records[0];
}

Bytes& FieldValue(std::vector<Record>& records, const char* tag, uint16_t number) {
    for (Field& field : RecordNamed(records, tag).fields) {
        if (field.number == number) {
            return field.value;
        }
    }
    ADD_FAILURE() << "no field " << number << " in " << tag;
    return RecordNamed(records, tag).fields[0].value;
}

// A file with one field's value given as a 32-bit number in place of its first four bytes.
Bytes WithField32(const Bytes& file, const char* tag, uint16_t number, uint32_t value) {
    return Refielded(file, [&](std::vector<Record>& records) {
        // The value must be at least four bytes wide; in a wider one the bytes after the fourth
        // keep what was saved.
        Put32(FieldValue(records, tag, number), 0, value);
    });
}

// Damage gets the good file by const reference and returns a changed copy, so no case builds on
// another. The message is a part of the expected text, not the whole of it.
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

    // Every test starts with the busy game at frame 40, the frame number the tests give to their
    // saves.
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
        // The image is taken before the load and compared byte for byte afterwards, so a load that
        // applied some records before it found the fault would show.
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
    // The magic is the first thing in the file and is not packed.
    EXPECT_EQ(std::memcmp(file.data(), "ZUBSTATE", 8), 0);
}

TEST_F(StateFileTest, DamagedFilesAreRefusedAndTheGameGoesOn) {
    Bytes good = SaveStateBytes(40);
    // The machine runs four frames past the save. If it still stood at frame 40, a refused file
    // that was applied all the same could leave an equal image and go unnoticed.
    ASSERT_TRUE(RunRecorded(40, 44, BUSY_KEYS, nullptr));
    const DamageCase CASES[] = {
        {"empty", [](const Bytes&) { return Bytes(); }, "not a ZUB64 save state"},
        {"another kind of file",
         [](const Bytes&) {
             // Text without the magic gets the same message as an empty file, while the eight
             // magic bytes alone count as a state that was cut short.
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
             // In a file of 1052 bytes this is byte 48 + 1000 / 2 = 548, about the middle. The
             // check sum is not made right again, so it is what gives the change away.
             b[48 + (b.size() - 52) / 2] ^= 0x20;
             return b;
         },
         "damaged"},
        {"a changed check sum",
         [](const Bytes& f) {
             Bytes b = f;
             // Here the contents are whole and only the stored check sum is wrong.
             b.back() ^= 1;
             return b;
         },
         "damaged"},
        {"a newer format",
         [](const Bytes& f) {
             Bytes b = f;
             // The format version is at offset 8. The check sum no longer fits after this, so the
             // expected message needs the version to be judged first.
             Put32(b, 8, STATE_FILE_FORMAT_VERSION + 1);
             return b;
         },
         "newer version"},
        {"another program",
         [](const Bytes& f) {
             Bytes b = f;
             // Byte 16 belongs to the program identity. The check sum is made right again, which
             // leaves the identity as the only ground for refusal.
             b[16] ^= 1;
             FixCrc(b);
             return b;
         },
         "belongs to another game"},
        {"records that are not a zlib stream",
         [](const Bytes& f) {
             Bytes b = f;
             // The first byte of the stream names the compression method in its low four bits.
             // Flipping them turns zlib's 8 into 7, so unpacking fails although the check sum is
             // right.
             b[STATE_FILE_HEADER_BYTES] ^= 0xFF;
             FixCrc(b);
             return b;
         },
         "damaged"},
        {"a field of another width",
         [](const Bytes& f) {
             // Joined writes the new width and the record's new count, so the layout is in order
             // and only the width is wrong for this field.
             return Refielded(
                 f, [](std::vector<Record>& records) { FieldValue(records, "SB__", 9).resize(8); });
         },
         "its Sb record"},
        {"records cut in a record",
         [](const Bytes& f) { return Repacked(f, [](Bytes& r) { r.resize(r.size() - 100); }); },
         "damaged"},
        {"a field running past its record",
         [](const Bytes& f) {
             // The first record's head takes eight bytes, so its first field's width is at 8 + 2.
             // Given the record's whole count, say 100, the field would end at 106, six bytes past
             // the record.
             return Repacked(f, [](Bytes& r) {
                 // The first field of the first record: its width beyond the record's bytes.
                 Put32(r, 8 + 2, Get32(r, 4));
             });
         },
         "its Cpu record"},
        {"a record running past the records",
         [](const Bytes& f) {
             // A count as large as all the records together puts the end of the first record eight
             // bytes too far, because its head comes before the counted bytes.
             return Repacked(f, [](Bytes& r) { Put32(r, 4, static_cast<uint32_t>(r.size())); });
         },
         "its records run past their end"},
        {"a key ring index outside the ring",
         [](const Bytes& f) { return WithField32(f, "KEYS", 2, 200); }, "its Keys record"},
        {"a key ring head one past its last byte",
         [](const Bytes& f) { return WithField32(f, "KEYS", 2, KEY_RING_BYTES); },
         "its Keys record"},
        {"a key ring tail one past its last byte",
         [](const Bytes& f) { return WithField32(f, "KEYS", 3, KEY_RING_BYTES); },
         "its Keys record"},
        {"a Sound Blaster without a sample rate",
         [](const Bytes& f) { return WithField32(f, "SB__", 9, 0); }, "its Sb record"},
        // Times that disagree would have the machine or its mixer work through the years
        // between them before the game went on.
        {"a frame count far from the processor's time",
         [](const Bytes& f) {
             return Refielded(f, [](std::vector<Record>& records) {
                 // Offset 4 is the upper half of the 64-bit count. Setting it to 0x16 adds 22
                 // times 2^32, about 94 billion frames, while the low half keeps its saved value.
                 Put32(FieldValue(records, "CLK_", 1), 4, 0x16);
             });
         },
         "times of its records"},
        {"a mixer a second behind the processor",
         [](const Bytes& f) {
             return Refielded(f, [](std::vector<Record>& records) {
                 Bytes& sampleIndex = FieldValue(records, "MIX_", 1);
                 Put32(sampleIndex, 0, Get32(sampleIndex, 0) - 44100);
             });
         },
         "times of its records"},
        {"the mixer's level changes placed a second ahead of the processor",
         [](const Bytes& f) {
             return Refielded(f, [](std::vector<Record>& records) {
                 Bytes& stepsFrom = FieldValue(records, "MIXF", 4);
                 Put32(stepsFrom, 0, Get32(stepsFrom, 0) + 1193182);
             });
         },
         "times of its records"},
        {"a speaker level the speaker never has",
         [](const Bytes& f) { return WithField32(f, "MIXF", 6, 2999); }, "its MixerFilter record"},
        {"a Sound Blaster rate no time constant gives",
         [](const Bytes& f) { return WithField32(f, "SB__", 9, 0x7FFFFFFF); }, "its Sb record"},
        {"FM samples owed beyond the count that is settled",
         [](const Bytes& f) { return WithField32(f, "OPLO", 1, ~0u); },
         "its oplSamplesOwed record"},
        {"an open file with a path for a name",
         [](const Bytes& f) {
             // The 17 bytes copied are the 16 characters of the path and the zero that ends it.
             return Refielded(f, [](std::vector<Record>& records) {
                 // The first open file's name.
                 std::memcpy(FieldValue(records, "DOSF", 0x105).data(), "../../etc/passwd", 17);
             });
         },
         "cannot be opened again"},
    };
    for (const DamageCase& c : CASES) {
        SCOPED_TRACE(c.name);
        ExpectRefused(c.damage(good), c.message);
    }
    // One run at the end serves all the cases: each refusal must leave the machine at frame 44, so
    // the run can go on from there.
    ASSERT_TRUE(RunRecorded(44, 50, BUSY_KEYS, nullptr)) << "the game runs on";
}

// A state of a later or an earlier program: a field or record this program does not know is
// passed over, one the state lacks takes its default, and the order of the fields is the
// writer's. Each loads to the machine the same state without the change gives, but for the
// default.
TEST_F(StateFileTest, FieldsAndRecordsOfOtherVersionsLoad) {
    struct VersionCase {
        const char* name;
        std::function<void(std::vector<Record>&)> edit;
        std::function<void()> expectDefault; // sets the default in the reference machine
    };
    const VersionCase CASES[] = {
        {"a field this program does not know",
         [](std::vector<Record>& records) {
             // Put after the known fields, with a value three bytes long that can only be passed
             // over by its width.
             RecordNamed(records, "SB__").fields.push_back({0x7FFF, Bytes{1, 2, 3}});
         },
         [] {}},
        {"a record this program does not know",
         [](std::vector<Record>& records) {
             // Placed between known records, so those after it are found only if the reader steps
             // over this one by its count.
             records.insert(records.begin() + 3, Record{TagOf("NEW_"), {{1, Bytes(40, 7)}}});
         },
         [] {}},
        {"the fields in another order",
         [](std::vector<Record>& records) {
             std::vector<Field>& fields = RecordNamed(records, "OPL_").fields;
             std::reverse(fields.begin(), fields.end());
         },
         [] {}},
        {"the records in another order",
         [](std::vector<Record>& records) { std::reverse(records.begin(), records.end()); }, [] {}},
        {"a field this state lacks",
         [](std::vector<Record>& records) {
             // The field is picked by its place in the writer's order, so a field written ahead of
             // the mask would make this erase the wrong one.
             std::vector<Field>& fields = RecordNamed(records, "PIC_").fields;
             fields.erase(fields.begin() + 2); // the mask
         },
         [] { Pic.imr = 0xB8; }},
        {"a record this state lacks",
         [](std::vector<Record>& records) {
             // This too goes by place: the index has to follow if a record is added or moved ahead
             // of this one.
             records.erase(records.begin() + 7); // the keyboard controller
         },
         [] {
             // Its defaults, with the padding as a state without the record leaves it: zero
             // (a copy of a fresh record may bring the padding of the copy).
             std::memset(static_cast<void*>(&Keyboard), 0, sizeof Keyboard);
             // Only this member takes its default from a fresh object and the rest stay zero.
             // Another member with a default other than zero would need its own line here.
             Keyboard.nextKeyEvent = KeyboardController{}.nextKeyEvent;
         }},
    };
    Bytes good = SaveStateBytes(40);
    for (const VersionCase& c : CASES) {
        SCOPED_TRACE(c.name);
        // The unchanged state is loaded first to make the reference image, with the case's default
        // put in by hand. LoadStateBytes gives an empty message on success.
        ASSERT_EQ(LoadStateBytes(good), "");
        c.expectDefault();
        // The pacing starts again from the host's clock at every load.
        MachineClock.paceBaseMicros = 0;
        Bytes expected = MachineImage();
        // Moves the machine away from the reference, so the edited state has to bring everything
        // back itself.
        ASSERT_TRUE(RunRecorded(40, 42, BUSY_KEYS, nullptr));
        ASSERT_EQ(LoadStateBytes(Refielded(good, c.edit)), "");
        MachineClock.paceBaseMicros = 0;
        EXPECT_TRUE(MachineImage() == expected);
    }
}

// A state carries the frame it was made at, made small, and the play time its host gives; both
// are read without the machine, and the state loads as one without them does.
TEST_F(StateFileTest, APictureAndThePlayTimeTravelWithTheState) {
    Bytes file;
    MachineSaveState(40, 1700000000, file, 754);
    MachineStateSummary summary;
    std::string error;
    ASSERT_TRUE(MachineReadStateSummary(file.data(), file.size(), summary, error)) << error;
    EXPECT_EQ(summary.timeMade, 1700000000);
    EXPECT_EQ(summary.playSeconds, 754u);
    const int width = TestHost.lastFrameWidth;
    const int height = TestHost.lastFrameHeight;
    ASSERT_GT(width, 0);
    // Rounds up, so the small picture is never wider than 160: a width of 320 gives 479 / 160 = 2
    // and a picture of 160, and 720 gives 879 / 160 = 5 and a picture of 144. The height uses the
    // same step, which keeps the proportions.
    const int step = (width + 159) / 160;
    ASSERT_EQ(summary.pictureWidth, width / step);
    ASSERT_EQ(summary.pictureHeight, height / step);
    // Each pixel the average of the frame's pixels it stands for.
    int differing = 0;
    for (int y = 0; y < summary.pictureHeight; y++) {
        for (int x = 0; x < summary.pictureWidth; x++) {
            // Averages the three low bytes of a pixel one by one, as a sum over whole pixels would
            // carry from one colour into the next. The top byte is not compared.
            for (int shift = 0; shift <= 16; shift += 8) {
                uint32_t sum = 0;
                for (int dy = 0; dy < step; dy++) {
                    for (int dx = 0; dx < step; dx++) {
                        sum += TestHost.lastFramePixels[static_cast<size_t>(y * step + dy) * width +
                                                        x * step + dx] >>
                                   shift &
                               0xFF;
                    }
                }
                uint32_t got = summary.picture[static_cast<size_t>(y) * summary.pictureWidth + x];
                // The average is rounded down: with a step of 2, a sum of 43 gives 43 / 4 = 10.
                // This counts colour values and not pixels, so one wrong pixel can add up to
                // three.
                differing += (got >> shift & 0xFF) != sum / (step * step);
            }
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(summary.programIdentity, MachineProgramIdentity());
    // Saved at the same frame as the state with the picture, with no frame run in between, so both
    // hold the same machine. Running to 44 before each load makes that load do the work.
    Bytes plain = SaveStateBytes(40);
    ASSERT_TRUE(RunRecorded(40, 44, BUSY_KEYS, nullptr));
    ASSERT_EQ(LoadStateBytes(plain), "");
    // The clock's pacing is the host's, started again by every load.
    MachineClock.paceBaseMicros = 0;
    Bytes image = MachineImage();
    ASSERT_TRUE(RunRecorded(40, 44, BUSY_KEYS, nullptr));
    ASSERT_EQ(LoadStateBytes(file), "");
    MachineClock.paceBaseMicros = 0;
    EXPECT_TRUE(MachineImage() == image);
}

// Tries 300 single flips spread over the whole file, header and check sum included. The check sum
// is never made right again, and a CRC-32 notices any single changed bit wherever it lies.
TEST_F(StateFileTest, EveryBitFlipIsRefused) {
    Bytes good = SaveStateBytes(40);
    // The fixed seed gives the same sequence of numbers in every run, so a failure can be repeated
    // with the same file.
    std::mt19937 random(21);
    for (int i = 0; i < 300; i++) {
        Bytes bad = good;
        // Counts bits through the whole file: bit 83 is bit 3 of byte 10.
        size_t bit = random() % (bad.size() * 8);
        bad[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        std::string message = LoadStateBytes(bad);
        // Fatal, because a state that did load would have replaced the machine the later flips are
        // tried on.
        ASSERT_FALSE(message.empty()) << "bit " << bit << " flipped and the state was loaded";
    }
}

TEST_F(StateFileTest, AStateWhoseOpenFileIsGoneIsRefused) {
    Bytes file = SaveStateBytes(40);
    // The saved state itself stays whole; only the file in the game folder goes, after the save.
    // ExpectRefused then also shows that the missing file is noticed before any record is applied.
    ASSERT_EQ(std::remove((game + "/BUSYIN.DAT").c_str()), 0);
    ExpectRefused(file, "BUSYIN.DAT open when the state was saved");
}

} // namespace
