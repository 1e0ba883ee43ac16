/*
 * Runs small guest programs on the emulated machine and judges them from outside. A test starts a
 * guest, steps whole frames, then reads the end flag, the last DOS text, guest memory and the
 * device globals. Some guests end with the text OK, while the timer guest keeps running and leaves
 * its count in memory. The machine, its devices and the debug switches are globals shared by the
 * tests, so what a test changes stays until a machine start or the test itself puts it back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "devices/keyboard.h"
#include "devices/pic.h"
#include "devices/pit.h"
#include "dos/dos_services.h"
#include "dos/game_pack.h"
#include "machine/debug_switches.h"
#include "machine/frame_step.h"
#include "machine/machine_start.h"
#include "machine/ports.h"
#include "tests/support/game_folders.h"
#include "tests/support/test_host.h"

namespace {

// Linear address of offset n in a guest's only segment (loaded at 0110h).
constexpr uint32_t GUEST_BASE = 0x1100;

class GuestProgramTest : public GameFoldersTest {
protected:
    // Bytes are joined lowest first, as the x86 guest stores them. The top byte is cast before its
    // shift so that a value of 80h or more does not shift into the sign bit of an int.
    uint32_t GuestDword(uint32_t offset) const {
        const uint8_t* p = GuestMemory + GUEST_BASE + offset;
        return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    }
};

// A pack built the way the host receives one: "P2PK", count, 24-byte entries, data.
std::vector<uint8_t> MakePack(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<uint8_t> pack = {'P', '2', 'P', 'K'};
    // Numbers go into the pack lowest byte first: 80 becomes 50 00 00 00.
    auto put32 = [&pack](uint32_t v) {
        for (int i = 0; i < 4; i++) {
            pack.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    };
    put32(static_cast<uint32_t>(files.size()));
    // Data starts behind the 8-byte header and all the entries. With three files that is 8 + 72 =
    // 80, so one-byte files followed by a longer one lie at 80, 81 and 82.
    uint32_t offset = static_cast<uint32_t>(8 + 24 * files.size());
    for (const auto& [name, data] : files) {
        std::string padded = name;
        // The name field is exactly 16 bytes, filled up with zeros; a longer name is cut. With the
        // two 32-bit numbers after it this makes the 24 bytes of an entry.
        padded.resize(16, '\0');
        pack.insert(pack.end(), padded.begin(), padded.end());
        put32(offset);
        put32(static_cast<uint32_t>(data.size()));
        offset += static_cast<uint32_t>(data.size());
    }
    // The data must follow in the order of the entries, because the offsets above were summed in
    // that order.
    for (const auto& file : files) {
        pack.insert(pack.end(), file.second.begin(), file.second.end());
    }
    return pack;
}

TEST_F(GuestProgramTest, FilesAndTheirLookupOrder) {
    // The contents S, G and P tell the copies apart, so what is read under a name shows whether
    // the settings folder, the game folder or the pack answered. The names differ in case as well.
    TestWriteFile(settings + "/ORDER1.DAT", "S");
    TestWriteFile(game + "/ORDER1.DAT", "G");
    TestWriteFile(game + "/order2.dat", "G");
    TestWriteFile(game + "/Order3.Dat", "G");
    // Static, so the bytes handed over by pointer are still there after the test body returns.
    static std::vector<uint8_t> pack =
        MakePack({{"ORDER1.DAT", "P"}, {"order2.DAT", "P"}, {"ZUB.TXT", "unused"}});
    ASSERT_EQ(GamePackOpen(pack.data(), pack.size()), 1);
    Start("FILES.EXE");
    TestRunFrames(10);
    EXPECT_EQ(GameEnded(), 1);
    EXPECT_STREQ(LastDosText(), "OK");
    // The guest's run must leave this file in the game folder as it was.
    EXPECT_EQ(TestReadFile(game + "/Order3.Dat"), "G");
}

TEST_F(GuestProgramTest, MemoryAllocationAndResize) {
    Start("MEMORY.EXE");
    TestRunFrames(10);
    EXPECT_EQ(GameEnded(), 1);
    EXPECT_STREQ(LastDosText(), "OK");
}

TEST_F(GuestProgramTest, VectorsSetGotAndCalled) {
    Start("VECTORS.EXE");
    TestRunFrames(10);
    EXPECT_EQ(GameEnded(), 1);
    EXPECT_STREQ(LastDosText(), "OK");
}

// Interrupts the timer guest has counted by PIT time `end`. It reprograms channel 0 to 1,193
// ticks at PIT time 0, inside the first slice, which was cut for the old period: the slice ends
// early at the new period, so the interrupts come at 1,193, 2,386, ... (one due exactly at the
// frame's end still belongs to that frame).
uint32_t TimerGuestTicks(uint64_t end) {
    return static_cast<uint32_t>(end / 1193);
}

TEST_F(GuestProgramTest, OwnTimerInterruptCountsReprogrammedTicks) {
    Start("TIMER.EXE");
    EXPECT_EQ(TestRunFrames(70), 70u);
    EXPECT_EQ(GameEnded(), 0);
    EXPECT_EQ(GuestDword(2), TimerGuestTicks(FrameStartPit(70)));
    // The plain number holds the result even if FrameStartPit and the expectation above were to
    // change together. 998 means that the 70 frames end between 1,190,614 (998 * 1193) and
    // 1,191,806 PIT ticks.
    EXPECT_EQ(GuestDword(2), 998u);
    EXPECT_EQ(MemReadLinear16(0x46C), 0) << "the BIOS tick count is not chained to";
    // No level is left in service, so the last timer interrupt was acknowledged too.
    EXPECT_EQ(Pic.isr, 0);
    EXPECT_EQ(Pit.channels[0].reload, 1193u);
}

TEST_F(GuestProgramTest, HaltedMachineKeepsFullPace) {
    Start("TIMER.EXE");
    TestRunFrames(700);
    // Ten seconds of machine time, paced against the test host's clock, which each wait moves
    // on: a halted machine loses no time and gains none.
    EXPECT_EQ(TestHost.nowMicros, FrameStartPit(700) * 1000000 / PIT_TICKS_PER_SECOND);
    EXPECT_EQ(PitNow(), FrameStartPit(700));
    EXPECT_EQ(GuestDword(2), TimerGuestTicks(FrameStartPit(700)));
}

TEST_F(GuestProgramTest, KeysReachOwnHandlerThenInt16) {
    Start("KEYS.EXE");
    struct Push {
        uint64_t frame;
        uint8_t code;
        int pressed, extended;
    };
    // Sorted by frame, because the loop below walks the list with a single index. The four entries
    // of frame 12 press Shift, press and release A, and release Shift, all before that frame runs.
    const Push pushes[] = {
        {2, 0x48, 1, 1},  {3, 0x48, 0, 1},  {10, 0x1E, 1, 0}, {11, 0x1E, 0, 0}, {12, 0x2A, 1, 0},
        {12, 0x1E, 1, 0}, {12, 0x1E, 0, 0}, {12, 0x2A, 0, 0}, {14, 0x1C, 1, 0}, {14, 0x1C, 0, 0},
    };
    size_t next = 0;
    for (uint64_t frame = 1; frame <= 30 && !GameEnded(); frame++) {
        while (next < std::size(pushes) && pushes[next].frame == frame) {
            KeyRingPush(pushes[next].code, pushes[next].pressed, pushes[next].extended);
            next++;
        }
        RunFrame();
    }
    EXPECT_EQ(GameEnded(), 1);
    EXPECT_STREQ(LastDosText(), "OK");
    EXPECT_EQ(MemReadLinear16(GUEST_BASE + 2), 4);
    // INT 16h gives the scan code in the high byte and the character in the low one: 1E61h is A's
    // key with "a", 1E41h the same key with Shift, 1C0Dh Enter with a carriage return.
    EXPECT_EQ(MemReadLinear16(GUEST_BASE + 0x14), 0x1E61);
    EXPECT_EQ(MemReadLinear16(GUEST_BASE + 0x16), 0x1E41);
    EXPECT_EQ(MemReadLinear16(GUEST_BASE + 0x18), 0x1C0D);
}

TEST_F(GuestProgramTest, FatalTextStaysAfterTheEnd) {
    Start("FATAL.EXE");
    // The guest ends within its first frame, so no frame counts as run. The further RunFrame below
    // must also return 0 and leave the text alone.
    EXPECT_EQ(TestRunFrames(10), 0u);
    EXPECT_EQ(GameEnded(), 1);
    EXPECT_EQ(RunFrame(), 0);
    EXPECT_STREQ(LastDosText(), "FATAL: cannot open LEVEL9.DAT");
}

// The DAC after a mode 13h set through the video BIOS, as a VGA BIOS loads it: the 16 CGA
// colours, 16 greys, nine rings of 24 hues each made of five levels a-e, and black.
std::vector<uint8_t> Mode13Colours() {
    const uint8_t cga[16][3] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
        {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
    };
    const uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    // Each group of three letters gives red, green and blue as an index into a ring's levels. In
    // the first ring "aae" is 0, 0, 63, a pure blue.
    const char* const hues = "aae bae cae dae eae ead eac eab eaa eba eca eda "
                             "eea dea cea bea aea aeb aec aed aee ade ace abe";
    // Each group of three rings shares its top level (63, 28, 16), and within a group the lowest
    // level rises, which makes the hues paler.
    const uint8_t levels[9][5] = {
        {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
    };
    std::vector<uint8_t> dac;
    for (const auto& colour : cga) {
        dac.insert(dac.end(), colour, colour + 3);
    }
    for (uint8_t grey : greys) {
        dac.insert(dac.end(), 3, grey);
    }
    for (const auto& ring : levels) {
        for (const char* p = hues; *p != '\0'; p++) {
            if (*p != ' ') {
                dac.push_back(ring[*p - 'a']);
            }
        }
    }
    // 16 + 16 + 9 * 24 = 248 colours are filled so far; the last 8 of the 256 become black here.
    dac.resize(768, 0);
    return dac;
}

// The 16-colour modes keep the 64 EGA colours (rgbRGB bits) and nothing above them.
std::vector<uint8_t> EgaColours() {
    std::vector<uint8_t> dac(768, 0);
    for (int i = 0; i < 64; i++) {
        // The capital bits 2, 1, 0 weigh 42 and the small bits 5, 4, 3 weigh 21, so both together
        // reach the DAC's full 63. Colour 20 (010100b) has R and g set and gives 42, 21, 0, the
        // CGA brown.
        dac[3 * i] = static_cast<uint8_t>((2 * (i >> 2 & 1) + (i >> 5 & 1)) * 21);
        dac[3 * i + 1] = static_cast<uint8_t>((2 * (i >> 1 & 1) + (i >> 4 & 1)) * 21);
        dac[3 * i + 2] = static_cast<uint8_t>((2 * (i & 1) + (i >> 3 & 1)) * 21);
    }
    return dac;
}

TEST_F(GuestProgramTest, ModeSetLoadsTheDefaultColoursOfItsMode) {
    Start("VGADAC.EXE");
    TestRunFrames(10);
    ASSERT_EQ(GameEnded(), 1);
    // The first entry read back otherwise than expected, or -1.
    auto firstDifference = [](const uint8_t* read, const std::vector<uint8_t>& expected) {
        for (int i = 0; i < 768; i++) {
            if (read[i] != expected[i]) {
                // Three bytes make one DAC entry, so a difference at byte 100 is reported as
                // colour 33.
                return i / 3;
            }
        }
        return -1;
    };
    // The guest leaves two tables of 768 bytes one behind the other, mode 13h first and mode 12h
    // after it.
    const uint8_t* mode13 = GuestMemory + GUEST_BASE + 0x10;
    EXPECT_EQ(firstDifference(mode13, Mode13Colours()), -1) << "mode 13h";
    EXPECT_EQ(firstDifference(mode13 + 768, EgaColours()), -1) << "mode 12h";
}

using GuestProgramDeathTest = GuestProgramTest;

TEST_F(GuestProgramDeathTest, ProcessorFaultsEndInTheInternalError) {
    // In this style the child process starts the test program afresh and runs this test up to the
    // death statement, instead of going on from a forked copy of the running machine.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* guest;
        const char* message;
    };
    const Case cases[] = {
        {"DIVZERO.EXE", "Divide error at 0110:0005"},
        {"BADOP.EXE", "Invalid opcode at 0110:0002"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                if (TestStartGuest(c.guest).empty()) {
                    TestRunFrames(10);
                }
            },
            testing::ExitedWithCode(3), c.message)
            << c.guest;
    }
}

TEST_F(GuestProgramTest, MachineStartResetsWhatItOwnsAndKeepsTheRest) {
    Start("TIMER.EXE");
    // From here to the setenv call, state that a start must clear is mixed with state that it must
    // keep, each set to a value that differs from the one after power-on.
    TestRunFrames(20);
    TestWriteFile(settings + "/OPEN.DAT", "x");
    DosFiles.slots[3].hostFile = std::fopen((settings + "/OPEN.DAT").c_str(), "rb");
    Pit.channels[2].reload = 1193;
    Pic.imr = 0x12;
    KeyRingPush(0x1E, 1, 0);
    MachineClock.gameEnded = 1;
    TestHost.nowMicros = 777;
    setenv("ZUB_PORTLOG", "", 1);
    char message[512];
    ASSERT_EQ(StartMachine(message, sizeof message), 1);
    // Removed at once, so that a machine start in a later test does not turn the port log on
    // again.
    unsetenv("ZUB_PORTLOG");

    EXPECT_EQ(Pit.channels[0].reload, 65536u);
    EXPECT_EQ(Pit.channels[0].mode, 3);
    EXPECT_EQ(Pit.channels[0].access, 3);
    EXPECT_EQ(Pit.channels[0].start, 0u);
    // Channel 0 starts at PIT time 0 with the full period of 65536, so its first tick is due at
    // 65536.
    EXPECT_EQ(Pit.nextTimerTick, 65536u);
    EXPECT_EQ(MachineClock.frameCount, 0u);
    EXPECT_EQ(MachineClock.paceBasePit, 0u);
    EXPECT_EQ(MachineClock.paceBaseMicros, 777u);
    EXPECT_EQ(Switches.portLog, 1);
    EXPECT_EQ(DosFiles.slots[3].hostFile, nullptr);
    EXPECT_EQ(DosMemory.count, 1);
    // A single block covers all the memory: 0100h + 9F00h paragraphs end at A000h, the 640 KB
    // limit.
    EXPECT_EQ(DosMemory.blocks[0].segment, 0x0100);
    EXPECT_EQ(DosMemory.blocks[0].paragraphs, 0x9F00);
    // Kept: timer channel 2, the interrupt controller, the key ring and the game's end.
    EXPECT_EQ(Pit.channels[2].reload, 1193u);
    EXPECT_EQ(Pic.imr, 0x12);
    EXPECT_NE(Keys.head, Keys.tail);
    EXPECT_EQ(GameEnded(), 1);
    // The switch is global and would otherwise make later tests log their port accesses.
    Switches.portLog = 0;
}

} // namespace
