// The block dispatcher, the program check and the hook registry, on a guest laid out at the
// game's addresses and with block tables of the tests' own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/run_loop.h"
#include "game_hooks/sound_hooks.h"
#include "tests/support/test_host.h"
#include "translated/block_runtime.h"
#include "translated/hooks.h"

namespace {

constexpr uint64_t OFFSET_BASIS = 0x6A09E667F3BCC908ull;

// Where the blocks below ran, in order.
std::vector<std::pair<uint16_t, uint16_t>> blocksRun;

// The translation of a lone RETF.
int RetfBlock(CpuState& cpu) {
    blocksRun.emplace_back(cpu.CS, cpu.IP);
    cpu.cycles += 1;
    cpu.IP = PopWord(cpu);
    cpu.CS = PopWord(cpu);
    return 1;
}

// Hooks that note where they ran and how many blocks had run by then.
struct HookCall {
    uint16_t cs, ip;
    size_t blocksBefore;
};
std::vector<HookCall> hookCalls;

void NotingHook(CpuState& cpu) {
    hookCalls.push_back({cpu.CS, cpu.IP, blocksRun.size()});
}

// The guest's routines that are a lone RETF, one reached by falling through from the routine
// before it (024B:4500 after the 2-byte store at 024B:44FE).
const BlockTableRow GUEST_BLOCKS[] = {
    {0x024B, 0x1234, RetfBlock}, {0x024B, 0x4500, RetfBlock}, {0x0774, 0x1234, RetfBlock},
    {0x0988, 0x0F88, RetfBlock}, {0x0988, 0x1059, RetfBlock},
};
const BlockTable GUEST_TABLE = {5, GUEST_BLOCKS};

// The game's five code ranges, as the guest fills them.
ProgramCheckRange guestRanges[] = {
    {0x01100, 5040, 0}, {0x024B0, 21136, 0}, {0x07740, 8512, 0},
    {0x09880, 7072, 0}, {0x0B420, 848, 0},
};
const ProgramCheck GUEST_CHECK = {0x0110, 0x0000, OFFSET_BASIS, 5, guestRanges};

// What a build without translated blocks has.
const BlockTable EMPTY_TABLE = {0, nullptr};
const ProgramCheck EMPTY_CHECK = {0x0110, 0x0000, 0, 0, nullptr};

class BlockRuntimeTest : public testing::Test {
protected:
    std::string folder;

    void SetUp() override {
        folder = TestTempFolder("block-runtime");
        TestHostReset(folder, folder);
        blocksRun.clear();
        hookCalls.clear();
        BlockRuntimeUseData(&EMPTY_TABLE, &EMPTY_CHECK);
    }
    void TearDown() override {
        BlockRuntimeUseData(nullptr, nullptr);
        unsetenv("ZUB_INTERP");
        unsetenv("ZUB_DUMPIMG");
        unsetenv("ZUB_SNDLOG");
        TestRemoveFolder(folder);
    }

    void Start() { ASSERT_EQ(TestStartGuest("GAMEHOOKS.EXE"), ""); }

    // The digests of the guest as loaded, with range `wrong` (if any) made to differ.
    void UseGuestBlocks(int wrong = -1) {
        Start();
        for (int i = 0; i < 5; i++) {
            ProgramCheckRange& range = guestRanges[i];
            range.digest = ProgramHash(OFFSET_BASIS, GuestMemory + range.start, range.length);
            if (i == wrong) {
                range.digest ^= 1;
            }
        }
        BlockRuntimeUseData(&GUEST_TABLE, &GUEST_CHECK);
    }

    // Runs the guest to its end (through its HLT steps); returns what it wrote to stderr.
    std::string RunGuest() {
        testing::internal::CaptureStderr();
        for (int i = 0; i < 1000 && !Cpu.stopRequested; i++) {
            Cpu.halted = 0;
            RunUntil(Cpu, Cpu.cycles + 100000);
        }
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(Cpu.stopRequested) << "the guest did not end";
        return log;
    }
};

TEST_F(BlockRuntimeTest, WithoutBlocksHooksRunFromTheEntryOnAndOnlyInTheirSegment) {
    // An empty table takes no segment slot, whatever an earlier start left in them.
    Start();
    EXPECT_EQ(BlockRuntime.slotCount, 0);
    EXPECT_EQ(BlockHook, DispatchBlocks);
    ASSERT_EQ(RegisterHook(0x024B, 0x1234, NotingHook), 1);
    // A hook elsewhere in 0774 makes the run loop hand that segment's code to the dispatcher.
    ASSERT_EQ(RegisterHook(0x0774, 0x0001, NotingHook), 1);

    // Before the program's entry has been reached nothing runs, not even a hook.
    const CpuState atEntry = Cpu;
    Cpu.CS = 0x024B;
    Cpu.IP = 0x1234;
    EXPECT_EQ(DispatchBlocks(Cpu, Cpu.cycles + 100), 0);
    EXPECT_TRUE(hookCalls.empty());
    EXPECT_EQ(BlockRuntime.checkDone, 0);
    Cpu = atEntry;

    // The guest calls 0774:1234 and then 024B:1234: the offset's bit sends both through the
    // scan, but only the second is the hook's address.
    EXPECT_EQ(RunGuest(), "");
    EXPECT_EQ(BlockRuntime.checkDone, 1);
    EXPECT_EQ(BlockRuntime.blocksEnabled, 0);
    EXPECT_EQ(BlockRuntime.slotCount, 0);
    ASSERT_EQ(hookCalls.size(), 1u);
    EXPECT_EQ(hookCalls[0].cs, 0x024B);
    EXPECT_EQ(hookCalls[0].ip, 0x1234);
}

TEST_F(BlockRuntimeTest, TheSixtyFifthHookIsRefused) {
    Start();
    ASSERT_EQ(Hooks.count, SOUND_HOOK_COUNT);
    for (int i = SOUND_HOOK_COUNT; i < HOOK_TABLE_ENTRIES; i++) {
        ASSERT_EQ(RegisterHook(0x1000, static_cast<uint16_t>(0x0100 + i), NotingHook), 1) << i;
    }
    HookTable before = Hooks;
    EXPECT_EQ(RegisterHook(0x1000, 0x7777, NotingHook), 0);
    EXPECT_EQ(Hooks.count, HOOK_TABLE_ENTRIES);
    EXPECT_EQ(std::memcmp(Hooks.bitmap, before.bitmap, sizeof before.bitmap), 0);
    Cpu.CS = 0x1000;
    Cpu.IP = 0x7777;
    RunHooks(Cpu);
    EXPECT_TRUE(hookCalls.empty());
    // The same address twice: both run, in registration order.
    Start();
    ASSERT_EQ(RegisterHook(0x1000, 0x0200, NotingHook), 1);
    ASSERT_EQ(RegisterHook(0x1000, 0x0200, NotingHook), 1);
    Cpu.CS = 0x1000;
    Cpu.IP = 0x0200;
    RunHooks(Cpu);
    EXPECT_EQ(hookCalls.size(), 2u);
}

TEST_F(BlockRuntimeTest, TheProgramThatMatchesRunsItsBlocksAfterTheirHooks) {
    setenv("ZUB_SNDLOG", "1", 1);
    UseGuestBlocks();
    Start();
    ASSERT_EQ(RegisterHook(0x024B, 0x1234, NotingHook), 1);
    ASSERT_EQ(RegisterHook(0x024B, 0x4500, NotingHook), 1);
    const std::string log = RunGuest();
    EXPECT_EQ(BlockRuntime.blocksEnabled, 1);
    // The driver's hooks run before the blocks that start at their addresses.
    EXPECT_EQ(log.find("gen:"), std::string::npos);
    EXPECT_EQ(log.rfind("snd: frame 0 song from 0110:0105 args 0007 3554 0009 000a level 70\n"
                        "snd: frame 0 stop from 0110:0125 args 0001 0002 0003 0004 level 70\n",
                        0),
              0u)
        << log;
    const std::vector<std::pair<uint16_t, uint16_t>> expected = {
        {0x0988, 0x0F88}, {0x0988, 0x1059}, {0x0988, 0x0F88}, {0x0988, 0x0F88},
        {0x024B, 0x4500}, {0x024B, 0x4500}, {0x0774, 0x1234}, {0x024B, 0x1234},
    };
    EXPECT_EQ(blocksRun, expected);
    ASSERT_EQ(hookCalls.size(), 3u);
    EXPECT_EQ(hookCalls[0].ip, 0x4500);
    EXPECT_EQ(hookCalls[0].blocksBefore, 4u);
    EXPECT_EQ(hookCalls[1].ip, 0x4500);
    EXPECT_EQ(hookCalls[1].blocksBefore, 5u);
    EXPECT_EQ(hookCalls[2].ip, 0x1234);
    EXPECT_EQ(hookCalls[2].blocksBefore, 7u);
    // The keyboard correction still ran before the routine's store.
    const uint32_t data = static_cast<uint32_t>(GAME_DATA_SEGMENT) * 16;
    EXPECT_EQ(GuestMemory[data + 0x2700], 0x39);
}

TEST_F(BlockRuntimeTest, AProgramThatDiffersRunsOnTheInterpreter) {
    UseGuestBlocks(2);
    Start();
    ASSERT_EQ(RegisterHook(0x024B, 0x1234, NotingHook), 1);
    EXPECT_EQ(RunGuest(), "gen: the program differs from the one the blocks were made from "
                          "(07740); interpreter only\n");
    EXPECT_EQ(BlockRuntime.blocksEnabled, 0);
    EXPECT_TRUE(blocksRun.empty());
    EXPECT_EQ(hookCalls.size(), 1u);

    // The message comes once per machine start; a range beyond guest memory fails too.
    guestRanges[2].digest ^= 1;
    guestRanges[4].start = 0x10FFF0;
    guestRanges[4].length = 0x11;
    Start();
    EXPECT_EQ(RunGuest(), "gen: the program differs from the one the blocks were made from "
                          "(10fff0); interpreter only\n");
    guestRanges[4] = {0x0B420, 848, 0};
}

TEST_F(BlockRuntimeTest, InterpreterOnlyWhenAskedWithoutCheckOrMessage) {
    UseGuestBlocks(2);
    setenv("ZUB_INTERP", "", 1);
    Start();
    EXPECT_EQ(RunGuest(), "");
    EXPECT_EQ(BlockRuntime.checkDone, 1);
    EXPECT_EQ(BlockRuntime.blocksEnabled, 0);
    EXPECT_TRUE(blocksRun.empty());
}

TEST_F(BlockRuntimeTest, TheImageDumpHoldsTheProgramAsLoaded) {
    const std::string path = folder + "/image.bin";
    for (const char* interp : {"no", "yes"}) {
        SCOPED_TRACE(interp);
        UseGuestBlocks();
        if (std::string(interp) == "yes") {
            setenv("ZUB_INTERP", "1", 1);
        }
        setenv("ZUB_DUMPIMG", path.c_str(), 1);
        Start();
        unsetenv("ZUB_DUMPIMG");
        const std::string loaded(reinterpret_cast<const char*>(GuestMemory) + IMAGE_DUMP_START,
                                 IMAGE_DUMP_BYTES);
        EXPECT_EQ(TestReadFile(path), "");
        RunUntil(Cpu, Cpu.cycles + 1);
        const std::string dumped = TestReadFile(path);
        EXPECT_EQ(dumped.size(), 651008u);
        EXPECT_TRUE(dumped == loaded);
        // Written once per machine start, not again when the program runs on.
        std::remove(path.c_str());
        RunGuest();
        EXPECT_EQ(TestReadFile(path), "");
        unsetenv("ZUB_INTERP");
    }
    // A file that cannot be written is no failure.
    setenv("ZUB_DUMPIMG", (folder + "/no/such/folder/image.bin").c_str(), 1);
    Start();
    RunGuest();
    EXPECT_EQ(TestReadFile(folder + "/no/such/folder/image.bin"), "");
}

// The chain target each block below saw.
std::vector<uint64_t> targetsSeen;

// Blocks of two guest instructions each at 2000:0000, 0002, 0004 ... that add to BX; the one at
// 0006 also leaves irqCheck set, as an STI would, and the one at 0012 ends the program.
int StepBlock(CpuState& cpu) {
    blocksRun.emplace_back(cpu.CS, cpu.IP);
    targetsSeen.push_back(BlockChainTarget);
    cpu.cycles += 2;
    cpu.BX = static_cast<uint16_t>(cpu.BX + 1);
    if (cpu.IP == 0x0006) {
        cpu.irqCheck = 1;
    }
    if (cpu.IP == 0x0012) {
        cpu.stopRequested = 1;
    }
    cpu.IP = static_cast<uint16_t>(cpu.IP + 2);
    return 1;
}

int DeclineBlock(CpuState&) {
    return 0;
}

const BlockTableRow CHAIN_BLOCKS[] = {
    {0x2000, 0x0000, StepBlock},    {0x2000, 0x0002, StepBlock},    {0x2000, 0x0004, StepBlock},
    {0x2000, 0x0006, StepBlock},    {0x2000, 0x0008, StepBlock},    {0x2000, 0x000A, StepBlock},
    {0x2000, 0x000E, DeclineBlock}, {0x2000, 0x0010, StepBlock},    {0x2000, 0x0012, StepBlock},
    {0x2000, 0x0014, StepBlock},    {0x2000, 0x0016, DeclineBlock},
};
const BlockTable CHAIN_TABLE = {11, CHAIN_BLOCKS};
const ProgramCheck CHAIN_CHECK = {0x2000, 0x0000, OFFSET_BASIS, 0, nullptr};

TEST_F(BlockRuntimeTest, ChainsEndAtAnInterruptCheckTheTargetOrAMissingBlock) {
    BlockRuntimeUseData(&CHAIN_TABLE, &CHAIN_CHECK);
    InitBlockRuntime(1, nullptr);
    ResetCpu(Cpu);
    Cpu.CS = 0x2000;
    // The first arrival at the entry address checks (no ranges: a match) and leaves the entry
    // instruction to the interpreter.
    EXPECT_EQ(DispatchBlocks(Cpu, 100), 0);
    EXPECT_EQ(BlockRuntime.blocksEnabled, 1);
    EXPECT_TRUE(blocksRun.empty());

    struct Case {
        uint16_t ip;
        uint64_t cycles, target;
        int result;
        std::vector<uint16_t> run; // offsets of the blocks that ran
        uint16_t ipAfter;
    } cases[] = {
        {0x0000, 0, 100, 1, {0x0000, 0x0002, 0x0004, 0x0006}, 0x0008}, // STI ends it
        {0x0008, 0, 100, 1, {0x0008, 0x000A}, 0x000C},                 // no block at 000C
        {0x0000, 0, 4, 1, {0x0000, 0x0002}, 0x0004},                   // the slice's end
        {0x0000, 7, 4, 1, {0x0000}, 0x0002},           // past the target: still one block
        {0x000C, 0, 100, 0, {}, 0x000C},               // no block here: the interpreter's
        {0x000E, 0, 100, 0, {}, 0x000E},               // a block that declines
        {0x0010, 0, 100, 1, {0x0010, 0x0012}, 0x0014}, // the program's end
        {0x0014, 0, 100, 1, {0x0014}, 0x0016},         // the next block declines
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ip);
        blocksRun.clear();
        Cpu.IP = c.ip;
        Cpu.cycles = c.cycles;
        Cpu.irqCheck = 0;
        Cpu.stopRequested = 0;
        EXPECT_EQ(DispatchBlocks(Cpu, c.target), c.result);
        std::vector<uint16_t> run;
        for (auto [cs, ip] : blocksRun) {
            EXPECT_EQ(cs, 0x2000);
            run.push_back(ip);
        }
        EXPECT_EQ(run, c.run);
        EXPECT_EQ(Cpu.IP, c.ipAfter);
    }
    // A chain ends before a hooked block; the next call runs the hook, then that block, and
    // chains on.
    ASSERT_EQ(RegisterHook(0x2000, 0x0004, NotingHook), 1);
    blocksRun.clear();
    hookCalls.clear();
    Cpu.IP = 0x0000;
    Cpu.cycles = 0;
    Cpu.irqCheck = 0;
    EXPECT_EQ(DispatchBlocks(Cpu, 100), 1);
    EXPECT_EQ(Cpu.IP, 0x0004);
    EXPECT_TRUE(hookCalls.empty());
    EXPECT_EQ(DispatchBlocks(Cpu, 100), 1);
    ASSERT_EQ(hookCalls.size(), 1u);
    EXPECT_EQ(hookCalls[0].ip, 0x0004);
    EXPECT_EQ(hookCalls[0].blocksBefore, 2u);
    EXPECT_EQ(blocksRun.size(), 4u); // 0004 and 0006, whose irqCheck ends the chain
    EXPECT_EQ(Cpu.IP, 0x0008);

    // Another segment has no table.
    blocksRun.clear();
    Cpu.CS = 0x2001;
    Cpu.IP = 0x0000;
    EXPECT_EQ(DispatchBlocks(Cpu, 100), 0);
    EXPECT_TRUE(blocksRun.empty());
}

// A hook that asks the run loop for a look at the interrupt controller, as a hook that raises a
// request does.
void AskingHook(CpuState& cpu) {
    cpu.irqCheck = 1;
}

TEST_F(BlockRuntimeTest, BlocksGetTheSliceTargetToRunOnToUnlessAHookAskedForTheRunLoop) {
    BlockRuntimeUseData(&CHAIN_TABLE, &CHAIN_CHECK);
    InitBlockRuntime(1, nullptr);
    ResetCpu(Cpu);
    Cpu.CS = 0x2000;
    EXPECT_EQ(DispatchBlocks(Cpu, 100), 0); // the entry: the check
    targetsSeen.clear();
    EXPECT_EQ(DispatchBlocks(Cpu, 100), 1);
    EXPECT_EQ(targetsSeen, (std::vector<uint64_t>{100, 100, 100, 100}));
    // Outside the dispatcher a block runs alone.
    EXPECT_EQ(BlockChainTarget, 0u);

    ASSERT_EQ(RegisterHook(0x2000, 0x0008, AskingHook), 1);
    targetsSeen.clear();
    blocksRun.clear();
    Cpu.irqCheck = 0;
    EXPECT_EQ(DispatchBlocks(Cpu, 100), 1);
    EXPECT_EQ(targetsSeen, (std::vector<uint64_t>{0}));
    EXPECT_EQ(blocksRun.size(), 1u);
    EXPECT_EQ(BlockChainTarget, 0u);
}

TEST_F(BlockRuntimeTest, SixteenSegmentTablesAtMostKeptAcrossStarts) {
    std::vector<BlockTableRow> rows;
    for (uint16_t s = 0; s < 20; s++) {
        rows.push_back({static_cast<uint16_t>(0x3000 + s), 0x0010, StepBlock});
    }
    const BlockTable table = {static_cast<uint32_t>(rows.size()), rows.data()};
    BlockRuntimeUseData(&table, &CHAIN_CHECK);
    InitBlockRuntime(1, nullptr);
    ASSERT_EQ(BlockRuntime.slotCount, BLOCK_SEGMENT_SLOTS);
    BlockFn* tables[BLOCK_SEGMENT_SLOTS];
    for (int i = 0; i < BLOCK_SEGMENT_SLOTS; i++) {
        tables[i] = BlockRuntime.slots[i].table;
    }
    ResetCpu(Cpu);
    Cpu.CS = 0x2000;
    DispatchBlocks(Cpu, 100); // the check
    int ran = 0;
    for (const BlockTableRow& row : rows) {
        Cpu.CS = row.segment;
        Cpu.IP = row.offset;
        ran += DispatchBlocks(Cpu, 100);
    }
    // The first sixteen segments of the table get a slot, the rest run on the interpreter.
    EXPECT_EQ(ran, BLOCK_SEGMENT_SLOTS);

    // A new start clears and refills the same tables, and a segment of the new table finds a
    // slot although the old ones took all sixteen.
    BlockRuntimeUseData(&CHAIN_TABLE, &CHAIN_CHECK);
    InitBlockRuntime(1, nullptr);
    EXPECT_EQ(BlockRuntime.slotCount, 1);
    EXPECT_EQ(BlockRuntime.slots[0].segment, 0x2000);
    for (int i = 0; i < BLOCK_SEGMENT_SLOTS; i++) {
        EXPECT_EQ(BlockRuntime.slots[i].table, tables[i]);
        if (i > 0) {
            EXPECT_EQ(BlockRuntime.slots[i].table[0x0010], NoBlock);
        }
    }
}

} // namespace
