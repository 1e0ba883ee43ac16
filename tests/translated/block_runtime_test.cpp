// The block dispatcher, the program check and the hook registry, on a guest laid out at the
// game's addresses and with block tables of the tests' own. Then every guest program of the
// tests and the demo game, each played with the blocks zubgen made for it and on the interpreter
// alone: every frame's picture and the whole sound must be the same on both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "audio_out/audio_output.h"
#include "cpu/cpu.h"
#include "cpu/run_loop.h"
#include "devices/keyboard.h"
#include "dos/game_pack.h"
#include "game_hooks/sound_hooks.h"
#include "machine/frame_step.h"
#include "machine/machine_start.h"
#include "state/machine_state.h"
#include "tests/support/test_host.h"
#include "tests/translated/guest_blocks.h"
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
    {0x024B, 0x1234, RetfBlock, 1}, {0x024B, 0x4500, RetfBlock, 1}, {0x0774, 0x1234, RetfBlock, 1},
    {0x0988, 0x0F88, RetfBlock, 1}, {0x0988, 0x1059, RetfBlock, 1},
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
    {0x2000, 0x0000, StepBlock, 2},    {0x2000, 0x0002, StepBlock, 2},
    {0x2000, 0x0004, StepBlock, 2},    {0x2000, 0x0006, StepBlock, 2},
    {0x2000, 0x0008, StepBlock, 2},    {0x2000, 0x000A, StepBlock, 2},
    {0x2000, 0x000E, DeclineBlock, 1}, {0x2000, 0x0010, StepBlock, 2},
    {0x2000, 0x0012, StepBlock, 2},    {0x2000, 0x0014, StepBlock, 2},
    {0x2000, 0x0016, DeclineBlock, 1},
};
const BlockTable CHAIN_TABLE = {11, CHAIN_BLOCKS};
const ProgramCheck CHAIN_CHECK = {0x2000, 0x0000, OFFSET_BASIS, 0, nullptr};

TEST_F(BlockRuntimeTest, ChainsEndAtAnInterruptCheckABlockPastTheTargetOrAMissingBlock) {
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
        // The next block would end a cycle past the target, where the interpreter stops
        // inside it: it is left to the interpreter.
        {0x0000, 0, 5, 1, {0x0000, 0x0002}, 0x0004},
        {0x0000, 3, 4, 0, {}, 0x0000},                 // so is the first
        {0x0000, 7, 4, 0, {}, 0x0000},                 // and any past the target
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

TEST_F(BlockRuntimeTest, BlocksGetTheSliceTargetToRunOnToAndAHookThatAsksForTheRunLoopGetsIt) {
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

    // As without blocks, the interpreter runs the one instruction there before the run loop
    // looks at the interrupt controller: no block runs.
    ASSERT_EQ(RegisterHook(0x2000, 0x0008, AskingHook), 1);
    targetsSeen.clear();
    blocksRun.clear();
    Cpu.irqCheck = 0;
    EXPECT_EQ(DispatchBlocks(Cpu, 100), 0);
    EXPECT_TRUE(targetsSeen.empty());
    EXPECT_TRUE(blocksRun.empty());
    EXPECT_EQ(Cpu.irqCheck, 1);
    EXPECT_EQ(Cpu.IP, 0x0008);
    EXPECT_EQ(BlockChainTarget, 0u);
}

TEST_F(BlockRuntimeTest, SixteenSegmentTablesAtMostKeptAcrossStarts) {
    std::vector<BlockTableRow> rows;
    for (uint16_t s = 0; s < 20; s++) {
        rows.push_back({static_cast<uint16_t>(0x3000 + s), 0x0010, StepBlock, 2});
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

// A sound output that plays at once and keeps everything it is given.
class KeepingOutput : public AudioDevice {
public:
    int Open() override { return 1; }
    int BufferFree(int) override { return 1; }
    void BufferQueue(int, const AudioFrame* frames) override {
        kept.insert(kept.end(), frames, frames + AUDIO_BUFFER_FRAMES);
    }
    void Close() override {}

    std::vector<AudioFrame> kept;
};

struct ScriptKey {
    uint64_t frame; // pressed or released at the start of this frame (the first is 1)
    uint8_t scanCode;
    int pressed;
    int extended;
};

// What a guest is given: letters, cursor keys (extended), Enter and Space, some of them in
// bursts, over its first two seconds.
const std::vector<ScriptKey> GUEST_KEYS = {
    {20, 0x1E, 1, 0}, {20, 0x1E, 0, 0}, {21, 0x48, 1, 1}, {22, 0x48, 0, 1},  {40, 0x30, 1, 0},
    {41, 0x30, 0, 0}, {52, 0x1C, 1, 0}, {53, 0x1C, 0, 0}, {53, 0x4B, 1, 1},  {54, 0x4B, 0, 1},
    {86, 0x39, 1, 0}, {87, 0x39, 0, 0}, {88, 0x2C, 1, 0}, {120, 0x2C, 0, 0},
};
constexpr uint64_t GUEST_FRAMES = 300;
constexpr uint64_t DEMO_FRAME_LIMIT = 3000; // far beyond the script's Esc

// A game as one engine played it: each frame's picture as a hash, the whole sound, the machine
// as it was left, and how many guest instructions ran in blocks; or why it could not start.
struct Played {
    std::string error;
    std::vector<uint64_t> pictures;
    std::vector<AudioFrame> sound;
    std::vector<uint8_t> machine;
    uint64_t inBlocks = 0;
    uint64_t instructions = 0;
};

uint64_t PictureHash() {
    uint64_t h =
        ProgramHash(OFFSET_BASIS, reinterpret_cast<const uint8_t*>(&TestHost.lastFrameWidth),
                    sizeof TestHost.lastFrameWidth);
    h = ProgramHash(h, reinterpret_cast<const uint8_t*>(&TestHost.lastFrameHeight),
                    sizeof TestHost.lastFrameHeight);
    return ProgramHash(h, reinterpret_cast<const uint8_t*>(TestHost.lastFramePixels.data()),
                       static_cast<uint32_t>(TestHost.lastFramePixels.size() * sizeof(uint32_t)));
}

// The machine's block hook, and the instructions that the runs of blocks it made took (less
// what a busy wait let the frame step pass over).
BlockHookFn machineBlockHook = nullptr;
uint64_t instructionsInBlocks = 0;

int CountingBlockHook(CpuState& cpu, uint64_t targetCycles) {
    const uint64_t cycles = cpu.cycles;
    const uint64_t skipped = MachineClock.skippedCycles;
    const int ran = machineBlockHook(cpu, targetCycles);
    if (ran != 0) {
        instructionsInBlocks += (cpu.cycles - cycles) - (MachineClock.skippedCycles - skipped);
    }
    return ran;
}

// Starts the machine with a program's blocks or on the interpreter alone, and plays it up to
// frameLimit frames or its end, pressing the keys at the start of their frames. start() sets the
// machine up and returns StartMachine's message or "".
Played Play(const ProgramBlocks& blocks, int interpreterOnly, std::string (*start)(),
            const std::vector<ScriptKey>& keys, uint64_t frameLimit) {
    Played played;
    BlockRuntimeUseData(blocks.table, blocks.check);
    if (interpreterOnly) {
        setenv("ZUB_INTERP", "1", 1);
    }
    KeepingOutput output;
    AudioClose();
    AudioOpen(&output);
    played.error = start();
    unsetenv("ZUB_INTERP");
    if (!played.error.empty()) {
        return played;
    }
    machineBlockHook = BlockHook;
    BlockHook = CountingBlockHook;
    const uint64_t cycles = Cpu.cycles;
    const uint64_t skipped = MachineClock.skippedCycles;
    const uint64_t halted = RunHaltedCycles;
    for (uint64_t frame = 1; frame <= frameLimit; frame++) {
        for (const ScriptKey& key : keys) {
            if (key.frame == frame) {
                KeyRingPush(key.scanCode, key.pressed, key.extended);
            }
        }
        if (!RunFrame()) {
            break;
        }
        played.pictures.push_back(PictureHash());
    }
    played.inBlocks = instructionsInBlocks;
    played.instructions =
        (Cpu.cycles - cycles) - (MachineClock.skippedCycles - skipped) - (RunHaltedCycles - halted);
    // What blocks do not keep: the start of the last instruction (only a division sets it) and
    // whether the run loop should look at the interrupt controller (an IRET asks always).
    Cpu.startCS = 0;
    Cpu.startIP = 0;
    Cpu.irqCheck = 0;
    MachineStateSave(played.machine);
    AudioFrame rest[4096];
    for (int count; (count = AudioTakeUnsent(rest, 4096)) > 0;) {
        output.kept.insert(output.kept.end(), rest, rest + count);
    }
    AudioClose();
    played.sound = std::move(output.kept);
    return played;
}

template <typename T> void PutBytes(std::string& out, const std::vector<T>& items) {
    const uint64_t count = items.size();
    out.append(reinterpret_cast<const char*>(&count), sizeof count);
    if (count != 0) {
        out.append(reinterpret_cast<const char*>(items.data()), count * sizeof(T));
    }
}

template <typename T> bool TakeBytes(const std::string& in, size_t& at, std::vector<T>& items) {
    uint64_t count = 0;
    if (in.size() - at < sizeof count) {
        return false;
    }
    std::memcpy(&count, in.data() + at, sizeof count);
    at += sizeof count;
    if ((in.size() - at) / sizeof(T) < count) {
        return false;
    }
    items.resize(count);
    if (count != 0) {
        std::memcpy(items.data(), in.data() + at, count * sizeof(T));
    }
    at += count * sizeof(T);
    return true;
}

// Play in a child process: the machine keeps some records across a machine start, as a restart
// does (the VGA's indices and latches, the DMA registers, the mixer's filters), so each engine
// starts from the same process as it was before either ran, and hands its game over in a file.
Played PlayApart(const std::string& file, const ProgramBlocks& blocks, int interpreterOnly,
                 std::string (*start)(), const std::vector<ScriptKey>& keys, uint64_t frameLimit) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        const Played played = Play(blocks, interpreterOnly, start, keys, frameLimit);
        std::string out;
        PutBytes(out, std::vector<char>(played.error.begin(), played.error.end()));
        PutBytes(out, played.pictures);
        PutBytes(out, played.sound);
        PutBytes(out, played.machine);
        PutBytes(out, std::vector<uint64_t>{played.inBlocks, played.instructions});
        TestWriteFile(file, out);
        std::fflush(stdout);
        std::_Exit(0);
    }
    Played played;
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        played.error = "the run did not end normally (status " + std::to_string(status) + ")";
        return played;
    }
    const std::string in = TestReadFile(file);
    size_t at = 0;
    std::vector<char> error;
    std::vector<uint64_t> counts;
    if (!TakeBytes(in, at, error) || !TakeBytes(in, at, played.pictures) ||
        !TakeBytes(in, at, played.sound) || !TakeBytes(in, at, played.machine) ||
        !TakeBytes(in, at, counts) || counts.size() != 2) {
        played.error = "the run's result is incomplete";
        return played;
    }
    played.error.assign(error.begin(), error.end());
    played.inBlocks = counts[0];
    played.instructions = counts[1];
    return played;
}

// The guest that the parameter names, from a game folder of its own that holds the file the
// busy guest reads.
const ProgramBlocks* startingGuest = nullptr;

std::string StartGuest() {
    GamePackOpen(nullptr, 0);
    std::string input;
    for (int i = 0; i < 4096; i++) {
        input.push_back(static_cast<char>(i * 37 + i / 256));
    }
    TestWriteFile(TestHost.gameFolder + "/BUSYIN.DAT", input);
    return TestStartGuest(std::string(startingGuest->program) + ".EXE");
}

// The demo game from its pack, as zubrun --pack plays it.
std::string StartDemo() {
    static const std::string pack = TestReadFile(DEMO_PACK_PATH);
    if (pack.empty() || !GamePackOpen(reinterpret_cast<const uint8_t*>(pack.data()), pack.size())) {
        return "cannot open the demo pack " DEMO_PACK_PATH;
    }
    SliceRunner = RunUntil;
    MachineClock = MachineClockState{};
    MachinePowerOn();
    char message[512];
    return StartMachine(message, sizeof message) ? "" : message;
}

// The key script of the demo's end-to-end game: "frame press|release code [ext]" a line.
std::vector<ScriptKey> DemoKeys() {
    std::vector<ScriptKey> keys;
    std::istringstream in(TestReadFile(DEMO_KEYS_PATH));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        ScriptKey key{};
        std::string action;
        std::string code;
        std::string ext;
        if (line.empty() || line[0] == '#' || !(words >> key.frame >> action >> code)) {
            continue;
        }
        key.pressed = action == "press";
        key.scanCode = static_cast<uint8_t>(std::stoul(code, nullptr, 16));
        key.extended = (words >> ext) && ext == "ext";
        keys.push_back(key);
    }
    return keys;
}

// The frames (counted from 1) whose pictures differ, the first few of them.
std::string DifferingFrames(const Played& blocks, const Played& interp) {
    std::string list;
    size_t count = 0;
    for (size_t i = 0; i < blocks.pictures.size() && i < interp.pictures.size(); i++) {
        if (blocks.pictures[i] != interp.pictures[i] && count++ < 12) {
            list += " " + std::to_string(i + 1);
        }
    }
    return count == 0 ? "" : std::to_string(count) + " frames differ:" + list;
}

// The record of the machine in which two images first differ, or "".
std::string DifferingRecord(const Played& blocks, const Played& interp) {
    if (blocks.machine == interp.machine) {
        return "";
    }
    size_t at = 0;
    while (at < blocks.machine.size() && at < interp.machine.size() &&
           blocks.machine[at] == interp.machine[at]) {
        at++;
    }
    int count = 0;
    const MachineRecord* records = MachineRecords(&count);
    size_t end = 0;
    for (int i = 0; i < count; i++) {
        end += 12 + records[i].bytes; // tag, version and length in front of each
        if (at < end) {
            return std::string(records[i].name) + ", byte " +
                   std::to_string(at - (end - records[i].bytes));
        }
    }
    return "the image's length";
}

// The first sound frame that differs, or -1.
long long FirstDifferingSound(const Played& blocks, const Played& interp) {
    const size_t n = std::min(blocks.sound.size(), interp.sound.size());
    for (size_t i = 0; i < n; i++) {
        if (blocks.sound[i].left != interp.sound[i].left ||
            blocks.sound[i].right != interp.sound[i].right) {
            return static_cast<long long>(i);
        }
    }
    return blocks.sound.size() == interp.sound.size() ? -1 : static_cast<long long>(n);
}

class EnginesTest : public testing::TestWithParam<ProgramBlocks> {
protected:
    std::string game;
    std::string settings;
    std::string results;

    void SetUp() override {
        game = TestTempFolder("engines-game");
        settings = TestTempFolder("engines-settings");
        results = TestTempFolder("engines-results");
    }
    void TearDown() override {
        TestRemoveFolder(game);
        TestRemoveFolder(settings);
        TestRemoveFolder(results);
    }

    // Each engine from an empty game folder and settings folder.
    Played PlayOn(int interpreterOnly) {
        const ProgramBlocks& blocks = GetParam();
        for (const std::string& folder : {game, settings}) {
            TestRemoveFolder(folder);
            std::filesystem::create_directories(folder);
        }
        TestHostReset(game, settings);
        startingGuest = &blocks;
        const bool demo = std::string(blocks.program) == "DEMO";
        Played played =
            PlayApart(results + "/played", blocks, interpreterOnly, demo ? StartDemo : StartGuest,
                      demo ? DemoKeys() : GUEST_KEYS, demo ? DEMO_FRAME_LIMIT : GUEST_FRAMES);
        EXPECT_EQ(played.error, "") << (interpreterOnly ? "on the interpreter" : "with blocks");
        return played;
    }
};

TEST_P(EnginesTest, EveryFrameAndTheSoundAreTheSameWithBlocksAndOnTheInterpreter) {
    const ProgramBlocks& blocks = GetParam();
    const std::string program = blocks.program;
    if (program == "BADOP" || program == "DIVZERO") {
        GTEST_SKIP() << program << " ends the process in the internal error before its first frame";
    }
    const Played translated = PlayOn(0);
    const Played interp = PlayOn(1);
    EXPECT_GT(translated.inBlocks, 0u) << "no block ran";
    EXPECT_EQ(interp.inBlocks, 0u);
    EXPECT_EQ(translated.pictures.size(), interp.pictures.size()) << "frames played";
    EXPECT_EQ(DifferingFrames(translated, interp), "");
    EXPECT_EQ(translated.sound.size(), interp.sound.size());
    EXPECT_EQ(FirstDifferingSound(translated, interp), -1) << "the first sound frame that differs";
    EXPECT_EQ(DifferingRecord(translated, interp), "") << "the machine at the end";
    std::printf("%s %s: %zu frames, %llu of %llu guest instructions in blocks\n", blocks.program,
                blocks.variant, translated.pictures.size(),
                static_cast<unsigned long long>(translated.inBlocks),
                static_cast<unsigned long long>(translated.instructions));
}

INSTANTIATE_TEST_SUITE_P(Programs, EnginesTest,
                         testing::ValuesIn(PROGRAM_BLOCKS, PROGRAM_BLOCKS + PROGRAM_BLOCKS_COUNT),
                         [](const auto& info) {
                             return std::string(info.param.program) + "_" + info.param.variant;
                         });

} // namespace
