/*
 * Writes small MZ programs into a temporary game folder or a pack, starts the machine from them,
 * and checks the message, the registers and guest memory. Tests alter the words of a well-formed
 * header to reach either side of a limit. The fixture gives each test its own folder and no open
 * pack, because the host settings, the pack, the CPU and guest memory are shared state. The
 * program segment prefix is at linear 0x1000 and the load image at 0x1100, so the load segment
 * added to header segments and relocated words is 0x0110.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "dos/game_pack.h"
#include "dos/host_files.h"
#include "machine/machine_start.h"
#include "tests/support/test_host.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

const char* const DAMAGED = "ZUB.EXE is damaged or not the expected version.";
const char* const TRUNCATED = "ZUB.EXE is truncated.";
const char* const NO_FIT = "ZUB.EXE does not fit in memory.";

// Reads low byte first. Both bytes must exist, so callers check the size before reading a header
// word.
uint16_t Word(const Bytes& bytes, size_t offset) {
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

void SetWord(Bytes& bytes, size_t offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// Takes a linear address, so a segment and offset must first be combined as segment * 16 + offset.
uint16_t GuestWord(uint32_t linear) {
    return static_cast<uint16_t>(GuestMemory[linear] | (GuestMemory[linear + 1] << 8));
}

// A file that cannot be opened gives an empty vector, not an error, so the caller has to check the
// size.
Bytes ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A small MZ program: a header of whole paragraphs (at least four, so every file has its 64
// bytes) with the relocation table at 28, then the load image.
struct MzProgram {
    // The filler makes any untouched word of the image read as 0x9090.
    Bytes image = Bytes(32, 0x90);
    std::vector<std::pair<uint16_t, uint16_t>> relocations; // offset, segment
    uint16_t minExtraParagraphs = 0;
    // The two segments are relative to the load segment: a cs of 2 starts the program with CS at
    // 0x0112.
    uint16_t cs = 0, ip = 0, ss = 0, sp = 0x100;
};

constexpr size_t HEADER_MIN_PARAGRAPHS = 4;

// With no relocations the header needs 2 paragraphs and is raised to 4, so the default file is 64
// + 32 = 96 bytes. Ten relocations need 28 + 40 bytes, which round up to 5 paragraphs.
Bytes BuildExe(const MzProgram& program) {
    size_t headerParagraphs = (28 + 4 * program.relocations.size() + 15) / 16;
    if (headerParagraphs < HEADER_MIN_PARAGRAPHS) {
        headerParagraphs = HEADER_MIN_PARAGRAPHS;
    }
    Bytes exe(headerParagraphs * 16, 0);
    exe.insert(exe.end(), program.image.begin(), program.image.end());
    exe[0] = 'M';
    exe[1] = 'Z';
    // This word counts the bytes used in the last 512-byte page, with 0 meaning a full page. The
    // next word counts pages, rounded up: 96 bytes give 96 and 1, and 1,024 bytes give 0 and 2.
    SetWord(exe, 2, static_cast<uint16_t>(exe.size() % 512));
    SetWord(exe, 4, static_cast<uint16_t>((exe.size() + 511) / 512));
    SetWord(exe, 6, static_cast<uint16_t>(program.relocations.size()));
    SetWord(exe, 8, static_cast<uint16_t>(headerParagraphs));
    SetWord(exe, 10, program.minExtraParagraphs);
    // The maximum allocation asks for all the memory there is, so only the minimum at offset 10
    // can make a program not fit.
    SetWord(exe, 12, 0xFFFF);
    SetWord(exe, 14, program.ss);
    SetWord(exe, 16, program.sp);
    SetWord(exe, 20, program.ip);
    SetWord(exe, 22, program.cs);
    SetWord(exe, 24, 28);
    for (size_t i = 0; i < program.relocations.size(); i++) {
        // An entry is the offset word followed by the segment word, four bytes in all.
        SetWord(exe, 28 + 4 * i, program.relocations[i].first);
        SetWord(exe, 30 + 4 * i, program.relocations[i].second);
    }
    return exe;
}

// CS serves as a label: the value after the start, less 0x0110, tells which of several files was
// loaded.
Bytes BuildExeWithCs(uint16_t cs) {
    MzProgram program;
    program.cs = cs;
    return BuildExe(program);
}

// A pack as zubpack writes it.
Bytes BuildPack(const std::vector<PackInput>& files) {
    Bytes pack;
    std::string error;
    EXPECT_EQ(GamePackBuild(files, pack, error), 1) << error;
    return pack;
}

class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name and a clock reading keep runs apart, so that one does not delete
        // another's folder.
        std::string name =
            std::string("zub_loader_") + info->test_suite_name() + "_" + info->name() + "_" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        folder = fs::temp_directory_path() / name;
        fs::remove_all(folder);
        fs::create_directories(folder);
        TestHostReset(folder.string());
        GamePackOpen(nullptr, 0);
    }

    void TearDown() override {
        // The pack is closed while its bytes still exist, since the member is destroyed only after
        // TearDown.
        GamePackOpen(nullptr, 0);
        fs::remove_all(folder);
    }

    void WriteGameFile(const std::string& name, const Bytes& bytes) {
        // Opening truncates an existing file, so a loop of cases can write the same name again and
        // leave no tail from the case before.
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    // Starts the machine; the message on failure, "" on success.
    std::string Start() {
        char error[512];
        // The filler has no zero byte, so the search below finds a terminator only if StartMachine
        // wrote one.
        std::memset(error, 0x55, sizeof error);
        if (StartMachine(error, sizeof error)) {
            return "";
        }
        EXPECT_NE(std::memchr(error, 0, sizeof error), nullptr);
        return error;
    }

    fs::path folder;
    Bytes pack; // the GamePack must outlive its use
};

// Every way a file is refused, each with the one message it must give.
TEST_F(LoaderTest, RefusesBadExecutablesWithTheirMessage) {
    // The image of the default program: 64 header bytes + 32 load bytes.
    const uint32_t FITS_EXACTLY = (0xA0000 - 0x1100 - 32) / 16;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> edit;
        const char* message;
    };
    // All edits start from the 96-byte file. A last-page count of 97 asks for one byte too many,
    // and 7 header paragraphs are 112 bytes. A table at 94 ends at 98. Relocation targets are
    // 0x1100 + segment * 16 + offset: FFFF:EF0F gives 0x10FFFF, EEF0:0084 gives 0xF0084, the stub
    // of vector 21h, and 0000:001F puts the high byte just past the 32 loaded bytes.
    const Case cases[] = {
        {"63 bytes starting MZ", [](Bytes& e) { e.resize(63); }, DAMAGED},
        {"ZM signature", [](Bytes& e) { e[0] = 'Z', e[1] = 'M'; }, DAMAGED},
        {"0 pages, last page full", [](Bytes& e) { SetWord(e, 4, 0), SetWord(e, 2, 0); },
         TRUNCATED},
        {"0 pages, 1 byte in the last", [](Bytes& e) { SetWord(e, 4, 0), SetWord(e, 2, 1); },
         TRUNCATED},
        {"3 full pages in 1,535 bytes",
         [](Bytes& e) { e.resize(1535), SetWord(e, 4, 3), SetWord(e, 2, 0); }, TRUNCATED},
        {"image one byte longer than the file", [](Bytes& e) { SetWord(e, 2, 97); }, TRUNCATED},
        {"header longer than the image", [](Bytes& e) { SetWord(e, 8, 7); }, DAMAGED},
        {"relocation table half past the end",
         [](Bytes& e) { SetWord(e, 6, 1), SetWord(e, 24, 94); }, DAMAGED},
        {"relocation table far past the end",
         [](Bytes& e) { SetWord(e, 6, 1), SetWord(e, 24, 0xFFFF); }, DAMAGED},
        {"too many relocations for the file", [](Bytes& e) { SetWord(e, 6, 0xFFFF); }, DAMAGED},
        {"relocated word's high byte past memory",
         [](Bytes& e) { SetWord(e, 6, 1), SetWord(e, 28, 0xEF0F), SetWord(e, 30, 0xFFFF); },
         DAMAGED},
        {"relocation at FFFF:FFFF",
         [](Bytes& e) { SetWord(e, 6, 1), SetWord(e, 28, 0xFFFF), SetWord(e, 30, 0xFFFF); },
         DAMAGED},
        {"relocated word at the last bytes of memory",
         [](Bytes& e) { SetWord(e, 6, 1), SetWord(e, 28, 0xEF0E), SetWord(e, 30, 0xFFFF); },
         DAMAGED},
        {"relocation into the ROM stubs",
         [](Bytes& e) { SetWord(e, 6, 1), SetWord(e, 28, 0x0084), SetWord(e, 30, 0xEEF0); },
         DAMAGED},
        {"relocated word half past the load image",
         [](Bytes& e) { SetWord(e, 6, 1), SetWord(e, 28, 31), SetWord(e, 30, 0); }, DAMAGED},
        {"relocation into the minimum allocation",
         [](Bytes& e) {
             // The target is 2 * 16 + 0x10 = 48 bytes into the program. That is inside the 256
             // extra bytes requested but past the 32 loaded ones, and only loaded bytes may be
             // relocated.
             SetWord(e, 6, 1), SetWord(e, 10, 16), SetWord(e, 28, 0x10), SetWord(e, 30, 2);
         },
         DAMAGED},

        {"one paragraph more than memory",
         [&](Bytes& e) { SetWord(e, 10, static_cast<uint16_t>(FITS_EXACTLY + 1)); }, NO_FIT},
        {"largest minimum allocation", [](Bytes& e) { SetWord(e, 10, 0xFFFF); }, NO_FIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes exe = BuildExe(MzProgram{});
        // The offsets and sizes in the cases are worked out for this length, so a change to the
        // default program must fail here first.
        ASSERT_EQ(exe.size(), 96u);
        c.edit(exe);
        WriteGameFile("ZUB.EXE", exe);
        EXPECT_EQ(Start(), c.message);
    }
}

// The edges on the accepting side of those checks.
TEST_F(LoaderTest, LoadsExecutablesAtTheEdges) {
    // From 0x1100 to 0xA0000 there are 0x9EF00 bytes. Less the 32 of the image, that leaves 0x9EEE
    // paragraphs for the minimum allocation.
    const uint16_t FITS_EXACTLY = (0xA0000 - 0x1100 - 32) / 16;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> edit;
        uint32_t wordLinear; // a word to check after loading
        uint16_t wordValue;
    };
    // The 1,536-byte file loads all but its 64 header bytes, so its last word lies at 0x1100 +
    // 1470. Relocation 0001:000E is byte 30, the last word of the 32-byte image, and becomes
    // 0x91A0. A header of 0x1000 paragraphs is 0x10000 bytes, which is 0 in 16 bits, so the image
    // begins with the signature.
    const Case cases[] = {
        {"3 full pages in 1,536 bytes",
         [](Bytes& e) { e.resize(1536, 0x77), SetWord(e, 4, 3), SetWord(e, 2, 0); },
         0x1100 + 1536 - 64 - 2, 0x7777},
        {"ends exactly at 0xA0000", [&](Bytes& e) { SetWord(e, 10, FITS_EXACTLY); }, 0x1100,
         0x9090},
        {"relocated word is the last of the load image",
         [](Bytes& e) { SetWord(e, 6, 1), SetWord(e, 28, 0x0E), SetWord(e, 30, 1); }, 0x111E,
         0x9090 + 0x0110},
        {"no relocations, table offset past the end",
         [](Bytes& e) { SetWord(e, 6, 0), SetWord(e, 24, 0xFFFF); }, 0x1100, 0x9090},
        {"relocation table inside the load image",
         [](Bytes& e) {
             // File offset 64 is the first byte of the load image. The entry there is 0000:0004,
             // so the word at 0x1104 is relocated and the table itself is loaded as program bytes.
             SetWord(e, 6, 1), SetWord(e, 24, 64), SetWord(e, 64, 4), SetWord(e, 66, 0);
         },
         0x1104, 0x9090 + 0x0110},
        {"header paragraphs wrap to 0: the header is loaded too",
         [](Bytes& e) { SetWord(e, 8, 0x1000); }, 0x1100, 0x5A4D},
        {"last-page count larger than a page",
         [](Bytes& e) { SetWord(e, 4, 1), SetWord(e, 2, 96); }, 0x1100, 0x9090},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes exe = BuildExe(MzProgram{});
        c.edit(exe);
        WriteGameFile("ZUB.EXE", exe);
        ASSERT_EQ(Start(), "");
        EXPECT_EQ(GuestWord(c.wordLinear), c.wordValue);
    }
}

// A header of 0 paragraphs makes the header part of the load image, which can be shorter than
// the header itself: 70 bytes, one page with 22 bytes in it. DOS loads those 22 bytes; the start
// registers still come from the header's own words at 0Eh-17h, which lie past that image.
TEST_F(LoaderTest, ImageShorterThanTheHeaderStartsWhereTheHeaderSays) {
    MzProgram program;
    program.cs = 0x0002;
    program.ip = 0x0006;
    program.ss = 0x0003;
    program.sp = 0x0140;
    Bytes exe = BuildExe(program);
    // This cuts the 96-byte file short, yet keeps it above the 64 bytes below which a file counts
    // as damaged.
    exe.resize(70, 0x90);
    SetWord(exe, 2, 22);
    SetWord(exe, 4, 1);
    SetWord(exe, 8, 0);
    WriteGameFile("ZUB.EXE", exe);
    ASSERT_EQ(Start(), "");
    EXPECT_EQ(GuestWord(0x1100), 0x5A4D);
    EXPECT_EQ(GuestWord(0x1100 + 20), 0x0006); // the 22 bytes end with the IP word
    // The file holds the CS word 0x0002 at this offset, so a zero proves that the copy stopped
    // after 22 bytes.
    EXPECT_EQ(GuestWord(0x1100 + 22), 0x0000); // nothing after them
    // The load segment stays 0x0110 even though the header is part of the image: 0x0110 + 2 for
    // CS, and 0x0110 + 3 for SS below.
    EXPECT_EQ(Cpu.CS, 0x0112);
    EXPECT_EQ(Cpu.IP, 0x0006);
    EXPECT_EQ(Cpu.SS, 0x0113);
    EXPECT_EQ(Cpu.SP, 0x0140);
}

// A file of gigabytes costs no more than its header says the program needs: the file is sparse,
// and the process's memory must not grow by anything like its size.
TEST_F(LoaderTest, HugeFileIsJudgedByItsHeaderWithoutReadingIt) {
    // In 32 bits this size would be 100. The 32 MB case would then be called truncated instead of
    // too big, so it shows that the full size is used.
    const uint64_t HUGE_BYTES = (4ull << 30) + 100;
    // Linux reports ru_maxrss in kilobytes, so the limit is 64 MB.
    const long MEMORY_GROWTH_LIMIT_KB = 64 * 1024;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> edit;
        const char* message; // "" when it loads
    };
    const Case cases[] = {
        {"a small program, gigabytes after it", [](Bytes&) {}, ""},
        {"0 pages", [](Bytes& e) { SetWord(e, 4, 0); }, TRUNCATED},
        {"not MZ", [](Bytes& e) { e[0] = 0; }, DAMAGED},
        {"an image of 32 MB", [](Bytes& e) { SetWord(e, 4, 0xFFFF); }, NO_FIT},
        {"largest minimum allocation", [](Bytes& e) { SetWord(e, 10, 0xFFFF); }, NO_FIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes exe = BuildExe(MzProgram{});
        c.edit(exe);
        WriteGameFile("ZUB.EXE", exe);
        // The file grows after its header is written. The added bytes read as zeros, and the
        // header still describes the small program.
        fs::resize_file(folder / "ZUB.EXE", HUGE_BYTES);
        rusage before{};
        // ru_maxrss is a peak that never falls, so the difference shows only growth beyond the
        // highest use so far in this process.
        getrusage(RUSAGE_SELF, &before);
        EXPECT_EQ(Start(), c.message);
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, MEMORY_GROWTH_LIMIT_KB);
        if (c.message[0] == '\0') {
            EXPECT_EQ(GuestWord(0x1100), 0x9090);
        }
    }
}

// With no game folder there is nothing to search but the pack, and the message says so.
TEST_F(LoaderTest, EmptyGameFolderSearchesNoFolder) {
    TestHostReset("");
    EXPECT_EQ(Start(), "ZUB.EXE was not found: no game folder is set.");
    // The pack is open but holds no executable, so the search has one place to name, and the
    // message changes from the one above.
    pack = BuildPack({{"DATA.DAT", Bytes(10, 1)}});
    ASSERT_EQ(GamePackOpen(pack.data(), pack.size()), 1);
    EXPECT_EQ(Start(), "ZUB.EXE was not found in\nthe game pack");
}

TEST_F(LoaderTest, MissingExecutableNamesTheGameFolder) {
    EXPECT_EQ(Start(), "ZUB.EXE was not found in\n" + folder.string());

    // A folder that does not exist is the same case.
    TestHostReset((folder / "nothing here").string());
    EXPECT_EQ(Start(), "ZUB.EXE was not found in\n" + (folder / "nothing here").string());
}

TEST_F(LoaderTest, MessageIsTruncatedToTheBuffer) {
    char error[16];
    std::memset(error, 0x55, sizeof error);
    // Ten bytes hold nine characters and the terminator. The buffer is really 16 bytes long, so
    // the last six show any write past the size given.
    ASSERT_EQ(StartMachine(error, 10), 0);
    EXPECT_STREQ(error, "ZUB.EXE w");
    for (size_t i = 10; i < sizeof error; i++) {
        EXPECT_EQ(error[i], 0x55);
    }
    // A caller that wants no message may pass no buffer, and the failure is still returned.
    EXPECT_EQ(StartMachine(nullptr, 0), 0);
}

TEST_F(LoaderTest, FindsTheExecutableInOrder) {
    // Only ZUB1.EXE: it is loaded, and its faults are still reported as ZUB.EXE's.
    WriteGameFile("ZUB1.EXE", BuildExeWithCs(0x0001));
    ASSERT_EQ(Start(), "");
    EXPECT_EQ(Cpu.CS, 0x0111);
    Bytes damaged = BuildExe(MzProgram{});
    damaged[0] = 'Z';
    // This replaces the good ZUB1.EXE. There is still no ZUB.EXE, so the damaged file is the one
    // found.
    WriteGameFile("ZUB1.EXE", damaged);
    EXPECT_EQ(Start(), DAMAGED);

    // ZUB.EXE comes before ZUB1.EXE, whatever the case of the host's file name.
    WriteGameFile("zub.exe", BuildExeWithCs(0x0002));
    ASSERT_EQ(Start(), "");
    EXPECT_EQ(Cpu.CS, 0x0112);

    // The pack comes before the folder, name by name: a pack holding only ZUB1.EXE loses to
    // the folder's ZUB.EXE.
    pack = BuildPack({{"ZUB1.EXE", BuildExeWithCs(0x0003)}});
    ASSERT_EQ(GamePackOpen(pack.data(), pack.size()), 1);
    ASSERT_EQ(Start(), "");
    // CS would be 0x0113 had the pack's ZUB1.EXE won.
    EXPECT_EQ(Cpu.CS, 0x0112);

    // ZUB.EXE stands second in the pack and in lower case, yet it wins: the search goes by the
    // order of names, not of entries.
    pack = BuildPack({{"ZUB1.EXE", BuildExeWithCs(0x0003)}, {"zub.exe", BuildExeWithCs(4)}});
    ASSERT_EQ(GamePackOpen(pack.data(), pack.size()), 1);
    ASSERT_EQ(Start(), "");
    EXPECT_EQ(Cpu.CS, 0x0114);

    // An empty pack entry still yields a file (of no bytes), so the folder is not consulted.
    pack = BuildPack({{"ZUB.EXE", {}}});
    ASSERT_EQ(GamePackOpen(pack.data(), pack.size()), 1);
    // No bytes is less than the 64 a header needs. Had the search gone on to the folder, its
    // zub.exe would have started without a message.
    EXPECT_EQ(Start(), DAMAGED);
}

TEST_F(LoaderTest, BuildsTheStartUpImage) {
    MzProgram program;
    program.image.assign(48, 0);
    for (size_t i = 0; i < program.image.size(); i++) {
        // The bytes run from 0x40 to 0x6F without repeating, so an image loaded at the wrong place
        // or cut short shows up.
        program.image[i] = static_cast<uint8_t>(0x40 + i);
    }
    program.image[0x20] = 0x34; // a segment word, relocated to 0x0110 + 0x1234
    program.image[0x21] = 0x12;
    program.relocations = {{0x0020, 0x0000}};
    // 0xFF00 + 0x0110 is 0x10010, which is 0x0010 in 16 bits.
    program.cs = 0xFF00; // segment sums wrap
    program.ip = 0x0010;
    program.ss = 0x0002;
    program.sp = 0x0400;
    WriteGameFile("ZUB.EXE", BuildExe(program));

    // Memory and CPU are made dirty first, so the zeros checked below must come from the start
    // itself and not from an earlier state.
    std::memset(GuestMemory, 0xAA, sizeof GuestMemory);
    Cpu.AX = 0x1234;
    Cpu.BP = 7;
    Cpu.cycles = 99;
    Cpu.halted = 1;
    Cpu.stopRequested = 1;
    ASSERT_EQ(Start(), "");

    EXPECT_EQ(Cpu.CS, 0x0010);
    EXPECT_EQ(Cpu.IP, 0x0010);
    EXPECT_EQ(Cpu.SS, 0x0112);
    EXPECT_EQ(Cpu.SP, 0x0400);
    // DS and ES point at the program segment prefix, 16 paragraphs below the load segment.
    EXPECT_EQ(Cpu.DS, 0x0100);
    EXPECT_EQ(Cpu.ES, 0x0100);
    // The interrupt flag is set, along with bit 1, which always reads as 1 on x86.
    EXPECT_EQ(Cpu.FLAGS, 0x0202);
    // The OR is zero only if all seven registers are zero.
    EXPECT_EQ(Cpu.AX | Cpu.BX | Cpu.CX | Cpu.DX | Cpu.BP | Cpu.SI | Cpu.DI, 0);
    EXPECT_EQ(Cpu.cycles, 0u);
    EXPECT_EQ(Cpu.halted, 0);
    EXPECT_EQ(Cpu.stopRequested, 0);

    // Vector 21h and its stub, byte by byte, then all 256 of them.
    const uint8_t vector21[] = {0x84, 0x00, 0x00, 0xF0};
    const uint8_t stub21[] = {0xF1, 0x21, 0xCF, 0x90};
    EXPECT_EQ(std::memcmp(&GuestMemory[0x84], vector21, 4), 0);
    EXPECT_EQ(std::memcmp(&GuestMemory[0xF0084], stub21, 4), 0);
    for (uint32_t n = 0; n < 256; n++) {
        SCOPED_TRACE(n);
        // Vector n points to F000:4n, where its own 4-byte stub lies. The stub's second byte is
        // the vector number.
        EXPECT_EQ(GuestWord(4 * n), 4 * n);
        EXPECT_EQ(GuestWord(4 * n + 2), 0xF000);
        const uint8_t stub[] = {0xF1, static_cast<uint8_t>(n), 0xCF, 0x90};
        EXPECT_EQ(std::memcmp(&GuestMemory[0xF0000 + 4 * n], stub, 4), 0);
    }

    struct Expected {
        uint32_t linear;
        uint8_t value;
    };
    // Words are listed low byte first. The one at 0x1002 is 0xA000, the segment where program
    // memory ends, and the one at 0x102C is 0x0060, the segment of the environment at 0x600.
    std::vector<Expected> expected = {
        {0x410, 0x26},
        {0x411, 0x00},
        {0x413, 0x80},
        {0x414, 0x02},
        {0x41A, 0x1E},
        {0x41C, 0x1E},
        {0x449, 0x03},
        {0x44A, 0x50},
        {0x44B, 0x00},
        {0x463, 0xD4},
        {0x464, 0x03},
        {0x480, 0x1E},
        {0x482, 0x3E},
        {0x484, 0x18},
        {0xFFFFE, 0xFC},
        // program segment prefix
        {0x1000, 0xCD},
        {0x1001, 0x20},
        {0x1002, 0x00},
        {0x1003, 0xA0},
        {0x102C, 0x60},
        {0x102D, 0x00},
        {0x1080, 0x00},
        {0x1081, 0x0D},
    };
    // Each variable ends with a zero byte, and an empty string ends the list. A word of 1 follows,
    // then the program's path, whose terminator is the one the literal adds.
    const char environment[] = "COMSPEC=C:\\COMMAND.COM\0PATH=C:\\\0BLASTER=A220 I7 D1 T3\0\0"
                               "\x01\0C:\\ZUB\\ZUB.EXE";
    static_assert(sizeof environment == 72);
    for (uint32_t i = 0; i < sizeof environment; i++) {
        expected.push_back({0x600 + i, static_cast<uint8_t>(environment[i])});
    }
    for (uint32_t i = 0; i < program.image.size(); i++) {
        expected.push_back({0x1100 + i, program.image[i]});
    }
    // The 48 image bytes must be the last ones added, because the relocated word is found by
    // counting back from the end. The sum is 0x1344, so its low byte is 0x44 and its high byte
    // 0x13.
    expected[expected.size() - 48 + 0x20].value = 0x44; // 0x1234 + 0x0110
    expected[expected.size() - 48 + 0x21].value = 0x13;

    // Those bytes hold their values; every other byte outside the vectors and stubs is 0.
    std::vector<uint8_t> seen(GUEST_MEMORY_BYTES, 0);
    for (const Expected& e : expected) {
        EXPECT_EQ(GuestMemory[e.linear], e.value) << std::hex << e.linear;
        seen[e.linear] = 1;
    }
    // Stray bytes are counted and checked once, so a memory left uncleared gives one failure and
    // not one per byte.
    int strayBytes = 0;
    for (uint32_t linear = 0; linear < GUEST_MEMORY_BYTES; linear++) {
        // 256 vectors and 256 stubs of 4 bytes each take 0x400 bytes apiece. They were checked in
        // full above.
        bool vectorOrStub = linear < 0x400 || (linear >= 0xF0000 && linear < 0xF0400);
        if (!seen[linear] && !vectorOrStub && GuestMemory[linear] != 0) {
            strayBytes++;
        }
    }
    EXPECT_EQ(strayBytes, 0);
}

TEST_F(LoaderTest, LoadsAnAssembledGuestFromTheGameFolder) {
    Bytes exe = ReadFileBytes(TestGuestPath("HELLO.EXE"));
    ASSERT_GE(exe.size(), 64u);
    ASSERT_EQ(Word(exe, 6), 1) << "HELLO.EXE relocates one word";
    WriteGameFile("ZUB.EXE", exe);

    ASSERT_EQ(Start(), "");
    EXPECT_EQ(Cpu.CS, 0x0110);
    EXPECT_EQ(Cpu.IP, Word(exe, 20));
    EXPECT_EQ(Cpu.SS, 0x0110);
    EXPECT_EQ(Cpu.SP, Word(exe, 16));
    size_t entry = Word(exe, 24);
    // The entry holds the offset first and the segment second. The load segment is added to the
    // entry's segment to find the word in guest memory.
    uint32_t target = (Word(exe, entry + 2) + 0x110u) * 16 + Word(exe, entry);
    // The relocated word must equal the load segment, so the file has to hold 0 there.
    EXPECT_EQ(GuestWord(target), 0x0110);
    const char message[] = "Hello from a guest$";
    size_t headerBytes = Word(exe, 8) * 16u;
    // The search begins after the header and leaves out the literal's own terminator, which the
    // guest's text need not have.
    auto found = std::search(exe.begin() + static_cast<long>(headerBytes), exe.end(), message,
                             message + sizeof message - 1);
    ASSERT_NE(found, exe.end());
    // A file position becomes a guest address by taking off the header and adding the load
    // address.
    uint32_t linear = 0x1100 + static_cast<uint32_t>(found - exe.begin() - headerBytes);
    EXPECT_EQ(std::memcmp(&GuestMemory[linear], message, sizeof message - 1), 0);
}

TEST_F(LoaderTest, HostFileNamesAreFoundWhateverTheirCase) {
    // The two spellings must exist side by side, so the temporary folder has to be on a
    // case-sensitive file system.
    WriteGameFile("Save.Dat", Bytes(3, 1));
    WriteGameFile("save.dat", Bytes(4, 1));
    WriteGameFile("OTHER.DAT", Bytes(5, 1));
    fs::create_directories(folder / "dir.dat");

    struct Case {
        const char* name;
        const char* found; // entry name, or null
    };
    // Capitals sort before small letters, so Save.Dat comes before save.dat. A name with a slash,
    // backslash or drive colon is refused outright and not cut down to its base name: OTHER.DAT
    // exists, yet "sub\\OTHER.DAT" finds nothing.
    const Case cases[] = {
        {"save.dat", "save.dat"}, // the exact name first
        {"SAVE.DAT", "Save.Dat"}, // else the first match in byte order
        {"other.dat", "OTHER.DAT"},
        {"DIR.DAT", nullptr}, // folders are not files
        {"MISSING.DAT", nullptr},
        {"", nullptr},
        {".", nullptr},
        {"..", nullptr},
        {"../OTHER.DAT", nullptr},
        {"sub\\OTHER.DAT", nullptr},
        {"C:OTHER.DAT", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path;
        ASSERT_EQ(FindFolderFile(folder.string().c_str(), c.name, &path), c.found ? 1 : 0);
        if (c.found) {
            // The path carries the host's spelling of the name, not the one asked for, so it can
            // be opened as it stands.
            EXPECT_EQ(path, folder.string() + "/" + c.found);
        }
    }
}

} // namespace
