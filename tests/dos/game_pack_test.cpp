// The GamePack: the reader accepts a pack whole or not at all and finds its files by base
// name; the writer builds what an independent builder of the format builds, and refuses what
// the reader could not read.
#include "dos/game_pack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The low byte goes first, so 257 becomes 01 01 00 00. All four bytes must already exist, since
// indexing does not grow the vector.
void SetLong(Bytes& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; i++) {
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

Bytes TextBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// "F0", "F1", ...: the names of a pack of many entries. Built by appending, since GCC 12 at -O3
// warns falsely (-Wrestrict) about "F" + a std::string.
std::string NumberedName(int number) {
    std::string name = "F";
    name += std::to_string(number);
    return name;
}

// A pack written here byte by byte, apart from the module's writer, so that it can also hold
// what the writer refuses (a nameless entry, a name of 16 characters).
struct PackFile {
    std::string name;
    Bytes data;
};

// The layout is an 8-byte header (magic, count), then 24 bytes per entry (16 of name, data offset,
// data size), then the files' data in order with no gaps. Two files of 10 and 20 bytes put data at
// 56 and 66 in a pack of 86 bytes. Nothing is validated here, so tests can build entries that the
// writer would refuse.
Bytes BuildPack(const std::vector<PackFile>& files) {
    Bytes pack(8 + 24 * files.size(), 0);
    std::memcpy(pack.data(), "P2PK", 4);
    SetLong(pack, 4, static_cast<uint32_t>(files.size()));
    for (size_t i = 0; i < files.size(); i++) {
        size_t entry = 8 + 24 * i;
        // A name of 16 characters fills the field and leaves no terminator. Shorter names keep the
        // zero padding from the initial fill.
        std::memcpy(&pack[entry], files[i].name.data(), std::min<size_t>(16, files[i].name.size()));
        // The offset is the pack's size before this file's data is appended, so this must come
        // before the insert. The entry is kept as an index because the insert may move the buffer.
        SetLong(pack, entry + 16, static_cast<uint32_t>(pack.size()));
        SetLong(pack, entry + 20, static_cast<uint32_t>(files[i].data.size()));
        pack.insert(pack.end(), files[i].data.begin(), files[i].data.end());
    }
    return pack;
}

// What the reader finds under a name, or "<none>".
std::string Found(const char* name) {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    if (!GamePackFind(name, &data, &size)) {
        return "<none>";
    }
    return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
}

// The open pack is state held by the module, not by a handle, so one test could leak into the
// next. TearDown runs before the pack member is destroyed, which replaces the open pack while its
// bytes still exist.
class GamePackTest : public ::testing::Test {
protected:
    void SetUp() override { GamePackOpen(nullptr, 0); }
    void TearDown() override { GamePackOpen(nullptr, 0); }

    Bytes pack; // an open pack must outlive its use
};

TEST_F(GamePackTest, RejectsDamagedPacksAsAWhole) {
    // This pack is 86 bytes long: the second file starts at 66 and ends exactly at the end, so a
    // size of 21 overshoots by one byte.
    const Bytes good = BuildPack({{"ZUB.EXE", Bytes(10, 1)}, {"DATA.DAT", Bytes(20, 2)}});
    struct Case {
        const char* what;
        std::function<void(Bytes&)> edit;
    };
    // The 257-entry case also grows the pack to 6,176 bytes, so its directory fits. A count of
    // 0x01000002 looks like 2 to a reader that drops the top byte. A size of 0xFFFFFFFF added to
    // offset 66 wraps to 65 in 32 bits, which would seem to lie inside the pack.
    const Case cases[] = {
        {"shorter than a header", [](Bytes& p) { p.resize(7); }},
        {"wrong magic", [](Bytes& p) { p[3] = 'L'; }},
        {"257 entries", [](Bytes& p) { SetLong(p, 4, 257), p.resize(8 + 24 * 257); }},
        {"count in the high bytes", [](Bytes& p) { SetLong(p, 4, 0x01000002); }},
        {"directory past the end", [](Bytes& p) { p.resize(8 + 24 * 2 - 1); }},
        {"second entry one byte past the end", [](Bytes& p) { SetLong(p, 8 + 24 + 20, 21); }},
        {"second entry starting past the end",
         [](Bytes& p) {
             // The start becomes 87 in an 86-byte pack. The size is 0, so no data overruns and the
             // start itself has to be judged.
             SetLong(p, 8 + 24 + 16, static_cast<uint32_t>(p.size() + 1)),
                 SetLong(p, 8 + 24 + 20, 0);
         }},
        {"size wrapping around with the offset",
         [](Bytes& p) { SetLong(p, 8 + 24 + 20, 0xFFFFFFFF); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A sound pack is opened first, so the checks below also prove that a refused pack does
        // not leave the previous one open.
        ASSERT_EQ(GamePackOpen(good.data(), good.size()), 1);
        pack = good;
        c.edit(pack);
        EXPECT_EQ(GamePackOpen(pack.data(), pack.size()), 0);
        EXPECT_EQ(GamePackPresent(), 0);
        EXPECT_EQ(GamePackFind("ZUB.EXE", nullptr, nullptr), 0);
    }
    EXPECT_EQ(GamePackOpen(nullptr, 100), 0);
}

TEST_F(GamePackTest, FindsFilesByBaseNameIgnoringCase) {
    // The last entry's offset is 174, equal to the pack's size. That is valid only because its
    // size is 0.
    pack = BuildPack({
        {"zub.exe", Bytes(10, 1)},
        {"Zub.Exe", Bytes(11, 2)},          // a second match never wins
        {"SIXTEEN_CHARS.XY", Bytes(12, 3)}, // the 16th character does not count
        {"", Bytes(13, 4)},                 // a nameless entry is never found
        {"EMPTY", {}},                      // empty, at the very end of the pack
    });
    ASSERT_EQ(GamePackOpen(pack.data(), pack.size()), 1);
    EXPECT_EQ(GamePackPresent(), 1);

    struct Case {
        const char* name;
        int found;
        uint64_t size;
    };
    // The base name begins after the last backslash, slash or colon and must match in full. A
    // trailing separator leaves an empty name, which must not match the nameless entry.
    const Case cases[] = {
        {"C:\\GAME\\ZUB.EXE", 1, 10},
        {"zub.exe", 1, 10},
        {"game/Zub.exe", 1, 10},
        {"A:ZUB.EXE", 1, 10},
        {"ZUB.EX", 0, 0},
        {"ZUB.EXE2", 0, 0},
        {"ZUB.EXE\\", 0, 0},
        {"SIXTEEN_CHARS.X", 1, 12},
        {"SIXTEEN_CHARS.XY", 0, 0},
        {"empty", 1, 0},
        {"", 0, 0},
        {"C:\\GAME\\", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t* data = nullptr;
        // The 99 shows whether the size is really written, above all for EMPTY, whose size is 0.
        uint64_t size = 99;
        ASSERT_EQ(GamePackFind(c.name, &data, &size), c.found);
        if (c.found) {
            EXPECT_EQ(size, c.size);
            // The reader must hand out a pointer into the pack's own bytes, not a copy.
            ASSERT_GE(data, pack.data());
            EXPECT_LE(data + size, pack.data() + pack.size());
        }
    }
    const uint8_t* data = nullptr;
    // Either output may be null. The first byte is 1 in the first matching entry and 2 in the
    // second, so it tells which one won.
    ASSERT_EQ(GamePackFind("ZUB.EXE", &data, nullptr), 1);
    EXPECT_EQ(data[0], 1);

    // A pack of no entries is accepted but not present.
    pack = BuildPack({});
    EXPECT_EQ(GamePackOpen(pack.data(), pack.size()), 1);
    EXPECT_EQ(GamePackPresent(), 0);
}

TEST_F(GamePackTest, BuiltPacksReadBackAsTheyWereGiven) {
    // FIFTEEN_CHARS.X has the longest name allowed: 15 characters leave one zero byte in the
    // 16-byte field.
    std::vector<PackInput> inputs = {
        {"ZUB.EXE", TextBytes("MZ program bytes")},
        {"EMPTY.DAT", {}},
        {"FIFTEEN_CHARS.X", TextBytes("fifteen")},
        {"LEVEL1.DAT", TextBytes(std::string(3000, '\x7F'))},
    };
    std::string error;
    ASSERT_EQ(GamePackBuild(inputs, pack, error), 1) << error;
    std::vector<PackFile> files;
    for (const PackInput& input : inputs) {
        files.push_back({input.name, input.data});
    }
    // The comparison covers the whole pack, so header, entry order, padding and data placement
    // must all agree.
    EXPECT_EQ(pack, BuildPack(files));
    ASSERT_EQ(GamePackOpen(pack.data(), pack.size()), 1);
    EXPECT_EQ(GamePackPresent(), 1);

    struct Lookup {
        const char* name;
        std::string expected;
    };
    const Lookup lookups[] = {
        {"ZUB.EXE", "MZ program bytes"},
        {"C:\\ZUB\\zub.exe", "MZ program bytes"},
        {"EMPTY.DAT", ""},
        {"fifteen_chars.x", "fifteen"},
        {"LEVEL1.DAT", std::string(3000, '\x7F')},
        {"LEVEL2.DAT", "<none>"},
        {"ZUB.EX", "<none>"},
    };
    for (const Lookup& lookup : lookups) {
        EXPECT_EQ(Found(lookup.name), lookup.expected) << lookup.name;
    }
}

TEST_F(GamePackTest, AFullPackOf256EntriesIsBuiltAndAccepted) {
    std::vector<PackInput> inputs;
    for (int i = 0; i < 256; ++i) {
        // Each entry holds different text, so a lookup that lands on a neighbour fails: entry 255
        // holds "1785".
        inputs.push_back({NumberedName(i), TextBytes(std::to_string(i * 7))});
    }
    std::string error;
    ASSERT_EQ(GamePackBuild(inputs, pack, error), 1) << error;
    ASSERT_EQ(GamePackOpen(pack.data(), pack.size()), 1);
    EXPECT_EQ(Found("F0"), "0");
    EXPECT_EQ(Found("F255"), std::to_string(255 * 7));
}

TEST_F(GamePackTest, BuildRefusesWhatTheReaderCouldNotRead) {
    struct Case {
        const char* what;
        std::vector<PackInput> inputs;
        const char* message;
    };
    std::vector<PackInput> tooMany;
    for (int i = 0; i < 257; ++i) {
        tooMany.push_back({NumberedName(i), {}});
    }
    // Duplicates are judged without regard to case, and the message quotes the later name as it
    // was given.
    const Case cases[] = {
        {"sixteen characters", {{"SIXTEEN_CHARS.XY", {}}}, "name too long: SIXTEEN_CHARS.XY"},
        {"empty name", {{"", {}}}, "empty name"},
        {"duplicate", {{"A.DAT", {}}, {"a.dat", {}}}, "duplicate name: a.dat"},
        {"257 entries", tooMany, "too many files: 257"},
    };
    for (const Case& c : cases) {
        // The pack starts with bytes in it, so the emptiness check proves that a refused build
        // clears its output.
        pack = {1, 2, 3};
        std::string error;
        EXPECT_EQ(GamePackBuild(c.inputs, pack, error), 0) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        EXPECT_TRUE(pack.empty()) << c.what;
    }
}

TEST_F(GamePackTest, EntryNamesAreUpperCaseBaseNames) {
    // Both kinds of slash and the drive colon end the folder part, whatever the host's own
    // separator is.
    EXPECT_EQ(PackEntryName("build/demo/zub.exe"), "ZUB.EXE");
    EXPECT_EQ(PackEntryName("C:\\GAME\\Level1.dat"), "LEVEL1.DAT");
    EXPECT_EQ(PackEntryName("A:x.y"), "X.Y");
    EXPECT_EQ(PackEntryName("PLAIN"), "PLAIN");
}

} // namespace
