// The run loop: slices, interrupt delivery and when the controller is asked, HLT, the stop
// flag and the translated-code hook.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/interpreter.h"
#include "cpu/run_loop.h"
#include "tests/support/cpu_fakes.h"

namespace {

constexpr uint16_t CODE_SEG = 0x1000;
constexpr uint16_t STACK_SEG = 0x3000;
constexpr uint16_t TIMER_SEG = 0x5000;

class RunLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakesReset();
        ResetCpu(Cpu);
        BlockHook = nullptr;
        Cpu.CS = CODE_SEG;
        Cpu.SS = STACK_SEG;
        Cpu.SP = 0x0100;
        Cpu.FLAGS = 0x0202;
        // The timer handler at 5000:0000: INC BX; IRET.
        SetVector(8, TIMER_SEG, 0x0000);
        PokeBytes(TIMER_SEG, 0x0000, {0x43, 0xCF});
        // The program: a run of NOPs.
        for (uint32_t i = 0; i < 0x100; i++) {
            GuestMemory[CODE_SEG * 16 + i] = 0x90;
        }
    }
    void TearDown() override {
        BlockHook = nullptr;
        BlockStopSegments = nullptr;
        BlockStopOffsets = nullptr;
    }
};

TEST_F(RunLoopTest, TargetAtOrBelowCyclesRunsNothing) {
    Cpu.cycles = 50;
    Cpu.irqCheck = 1;
    Fakes.pendingVectors = {8};
    RunUntil(Cpu, 50);
    RunUntil(Cpu, 10);
    EXPECT_EQ(Cpu.cycles, 50u);
    EXPECT_EQ(Cpu.IP, 0);
    EXPECT_EQ(Cpu.irqCheck, 1);
    EXPECT_EQ(Fakes.pendingVectors.size(), 1u);
}

TEST_F(RunLoopTest, InterruptIsTakenBeforeTheNextInstruction) {
    Cpu.irqCheck = 1;
    Fakes.pendingVectors = {8};
    RunUntil(Cpu, 1);
    // The handler's first instruction ran; the return address is the untouched program.
    EXPECT_EQ(Cpu.CS, TIMER_SEG);
    EXPECT_EQ(Cpu.IP, 1);
    EXPECT_EQ(Cpu.BX, 1);
    EXPECT_EQ(MemRead16(STACK_SEG, 0x00FA), 0x0000);
    EXPECT_EQ(MemRead16(STACK_SEG, 0x00FC), CODE_SEG);
    EXPECT_EQ(MemRead16(STACK_SEG, 0x00FE), 0x0202);
    EXPECT_EQ(Cpu.FLAGS & FLAG_IF, 0);
    EXPECT_EQ(Cpu.irqCheck, 0);
    RunUntil(Cpu, 2); // IRET
    EXPECT_EQ(Cpu.CS, CODE_SEG);
    EXPECT_EQ(Cpu.IP, 0);
    EXPECT_NE(Cpu.FLAGS & FLAG_IF, 0);
    EXPECT_EQ(Cpu.irqCheck, 1); // IRET with IF set asks again
}

TEST_F(RunLoopTest, RequestWaitsWhileInterruptsAreOffUntilSomethingSetsIrqCheck) {
    struct Case {
        const char* name;
        uint8_t enable; // the one-byte instruction that turns interrupts on again
        uint16_t returnIp;
    };
    const Case cases[] = {
        {"STI", 0xFB, 2},
        {"POPF", 0x9D, 2},
        {"IRET", 0xCF, 0x0040},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Cpu.FLAGS = 0x0002;
        Cpu.irqCheck = 1;
        Fakes.pendingVectors = {8};
        // NOP, then the enabling instruction; POPF and IRET find FLAGS = 0202h on the stack,
        // IRET returns to 1000:0040h.
        PokeBytes(CODE_SEG, 1, {c.enable});
        PokeBytes(STACK_SEG, 0x00FA, {0x40, 0x00, 0x00, 0x10, 0x02, 0x02});
        if (c.enable == 0x9D) {
            PokeBytes(STACK_SEG, 0x00FA, {0x02, 0x02});
        }
        Cpu.SP = 0x00FA;
        RunUntil(Cpu, 1);
        // irqCheck was cleared without asking the controller: the request is still there.
        EXPECT_EQ(Cpu.irqCheck, 0);
        EXPECT_EQ(Fakes.pendingVectors.size(), 1u);
        EXPECT_EQ(Cpu.IP, 1);
        RunUntil(Cpu, 2);
        EXPECT_EQ(Cpu.irqCheck, 1);
        RunUntil(Cpu, 3); // the interrupt comes first, then the handler's INC BX
        EXPECT_TRUE(Fakes.pendingVectors.empty());
        EXPECT_EQ(Cpu.CS, TIMER_SEG);
        EXPECT_EQ(Cpu.BX, 1);
        EXPECT_EQ(MemRead16(STACK_SEG, Cpu.SP), c.returnIp);
    }
}

TEST_F(RunLoopTest, ClearInterruptFlagLeavesIrqCheckUnset) {
    // CLI neither sets irqCheck nor lets a later STI-less request in.
    PokeBytes(CODE_SEG, 0, {0xFA});
    RunUntil(Cpu, 1);
    EXPECT_EQ(Cpu.irqCheck, 0);
    Cpu.irqCheck = 1; // a request arrives
    Fakes.pendingVectors = {8};
    RunUntil(Cpu, 5);
    EXPECT_EQ(Cpu.CS, CODE_SEG);
    EXPECT_EQ(Fakes.pendingVectors.size(), 1u);
}

TEST_F(RunLoopTest, HaltSleepsThroughSlicesUntilAnInterrupt) {
    PokeBytes(CODE_SEG, 0, {0xF4});
    RunUntil(Cpu, 100);
    EXPECT_EQ(Cpu.halted, 1);
    EXPECT_EQ(Cpu.cycles, 100u); // the rest of the slice is consumed at once
    EXPECT_EQ(Cpu.IP, 1);

    RunUntil(Cpu, 200); // nothing pending: another slice slept away
    EXPECT_EQ(Cpu.cycles, 200u);
    EXPECT_EQ(Cpu.halted, 1);

    // The timer request of the next slice wakes it; the handler's IRET returns after the HLT.
    Cpu.irqCheck = 1;
    Fakes.pendingVectors = {8};
    RunUntil(Cpu, 203);
    EXPECT_EQ(Cpu.halted, 0);
    EXPECT_EQ(Cpu.BX, 1);
    EXPECT_EQ(Cpu.CS, CODE_SEG);
    EXPECT_EQ(Cpu.IP, 2); // INC BX, IRET, then the NOP after the HLT
    EXPECT_EQ(Cpu.cycles, 203u);
}

TEST_F(RunLoopTest, HaltWithInterruptsOffNeverWakes) {
    Cpu.FLAGS = 0x0002;
    PokeBytes(CODE_SEG, 0, {0xF4});
    RunUntil(Cpu, 10);
    Cpu.irqCheck = 1;
    Fakes.pendingVectors = {8};
    RunUntil(Cpu, 20);
    EXPECT_EQ(Cpu.halted, 1);
    EXPECT_EQ(Cpu.cycles, 20u);
    EXPECT_EQ(Cpu.IP, 1);
}

TEST_F(RunLoopTest, RepeatedStringInstructionFinishesPastTheTarget) {
    Cpu.cycles = 990;
    Cpu.CX = 1000;
    Cpu.DS = 0x2000;
    Cpu.ES = 0x4000;
    PokeBytes(CODE_SEG, 0, {0xF3, 0xA5});
    RunUntil(Cpu, 1000);
    EXPECT_EQ(Cpu.CX, 0);
    EXPECT_EQ(Cpu.IP, 2);
    EXPECT_EQ(Cpu.cycles, 990u + 1 + 1000);
}

TEST_F(RunLoopTest, StopRequestEndsTheSliceAtOnce) {
    Cpu.CS = 0xF000;
    Cpu.IP = 0x0080;
    PokeBytes(0xF000, 0x0080, {0xF1, 0x20, 0xCF, 0x90});
    Fakes.hostTrapAction = [](CpuState& cpu, uint8_t) { cpu.stopRequested = 1; };
    RunUntil(Cpu, 1000);
    EXPECT_EQ(Cpu.cycles, 1u);
    EXPECT_EQ(Cpu.IP, 0x0082);
    EXPECT_EQ(Fakes.hostTraps, std::vector<int>{0x20});
}

TEST_F(RunLoopTest, EnterInterruptWrapsTheStackAndWakes) {
    Cpu.SP = 0x0000;
    Cpu.IP = 0x1234;
    Cpu.halted = 1;
    Cpu.FLAGS = 0x0302; // TF and IF
    EnterInterrupt(Cpu, 8);
    EXPECT_EQ(Cpu.SP, 0xFFFA);
    EXPECT_EQ(MemRead16(STACK_SEG, 0xFFFE), 0x0302);
    EXPECT_EQ(MemRead16(STACK_SEG, 0xFFFC), CODE_SEG);
    EXPECT_EQ(MemRead16(STACK_SEG, 0xFFFA), 0x1234);
    EXPECT_EQ(Cpu.FLAGS, 0x0002);
    EXPECT_EQ(Cpu.halted, 0);
    EXPECT_EQ(Cpu.CS, TIMER_SEG);
    EXPECT_EQ(Cpu.cycles, 0u);
}

TEST_F(RunLoopTest, BackToBackRunTakesARequestRightAfterTheInstructionThatAllowsIt) {
    struct Case {
        const char* name;
        std::vector<uint8_t> trigger; // at 1000:0001, after a NOP
        uint16_t flags;
        int irqCheck;
    };
    // A port write stands for an end-of-interrupt or a device raising its request line.
    const Case cases[] = {
        {"STI", {0xFB}, 0x0002, 0},
        {"OUT to the controller", {0xE6, 0x20}, 0x0202, 0},
        {"POPF", {0x9D}, 0x0002, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Fakes.portOutAction = [](uint16_t port, uint8_t) {
            if (port == 0x20) {
                Cpu.irqCheck = 1;
            }
        };
        PokeBytes(TIMER_SEG, 0x0000, {0x43, 0xF4}); // INC BX; HLT
        for (size_t i = 0; i < c.trigger.size(); i++) {
            GuestMemory[CODE_SEG * 16 + 1 + i] = c.trigger[i];
        }
        PokeBytes(STACK_SEG, 0x00FE, {0x02, 0x02}); // for POPF: IF set
        Cpu.SP = 0x00FE;
        Cpu.FLAGS = c.flags;
        Cpu.irqCheck = c.irqCheck;
        Fakes.pendingVectors = {8};
        RunUntil(Cpu, 1000);
        EXPECT_EQ(Cpu.BX, 1);
        EXPECT_EQ(Cpu.halted, 1);
        EXPECT_EQ(Cpu.cycles, 1000u);
        // The return address is the NOP right after the trigger.
        EXPECT_EQ(MemRead16(STACK_SEG, Cpu.SP), 1 + c.trigger.size());
    }
}

TEST_F(RunLoopTest, BackToBackRunFollowsCodeIntoTheVgaWindow) {
    // JMP FAR B000:0000, where the window holds MOV AL, 5; HLT.
    PokeBytes(CODE_SEG, 0, {0xEA, 0x00, 0x00, 0x00, 0xB0});
    Fakes.vgaMemory[0x10000] = 0xB0;
    Fakes.vgaMemory[0x10001] = 0x05;
    Fakes.vgaMemory[0x10002] = 0xF4;
    RunUntil(Cpu, 50);
    EXPECT_EQ(Cpu.AX & 0xFF, 5);
    EXPECT_EQ(Cpu.halted, 1);
    EXPECT_EQ(Cpu.IP, 3);
    EXPECT_EQ(Fakes.vgaReads, (std::vector<uint32_t>{0xB0000, 0xB0001, 0xB0002}));
}

TEST_F(RunLoopTest, BackToBackRunFollowsEveryChangeOfCodeSegment) {
    // Each instruction at 1000:0000 leaves for 2000:0010, which holds MOV AL, 11h; HLT. The same
    // offset in the old segment holds MOV AL, 22h; HLT, which runs if the loop keeps fetching
    // from the old segment.
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
    };
    const Case cases[] = {
        {"CALL FAR", {0x9A, 0x10, 0x00, 0x00, 0x20}},
        {"RETF", {0xCB}},
        {"RETF imm16", {0xCA, 0x00, 0x00}},
        {"INT", {0xCD, 0x40}},
        {"INT 3", {0xCC}},
        {"IRET", {0xCF}},
        {"JMP FAR m16:16", {0xFF, 0x2E, 0x80, 0x00}},
        {"CALL FAR m16:16", {0xFF, 0x1E, 0x80, 0x00}},
        {"MOV CS, AX",
         {0x8E, 0xC8, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,
          0x90}},
        {"divide error", {0xF6, 0xF3}}, // DIV BL with BL = 0
        {"invalid opcode", {0x0F}},
        {"LEA without an address", {0x8D, 0xC0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (size_t i = 0; i < c.code.size(); i++) {
            GuestMemory[CODE_SEG * 16 + i] = c.code[i];
        }
        PokeBytes(CODE_SEG, 0x0010, {0xB0, 0x22, 0xF4});
        for (uint32_t i = 0; i < 0x10; i++) {
            GuestMemory[0x20000 + i] = 0x90; // for MOV CS, which goes on at 2000:0002
        }
        PokeBytes(0x2000, 0x0010, {0xB0, 0x11, 0xF4});
        PokeBytes(CODE_SEG, 0x0080, {0x10, 0x00, 0x00, 0x20}); // far pointer for FF /3, /5
        PokeBytes(STACK_SEG, 0x0100, {0x10, 0x00, 0x00, 0x20, 0x02, 0x00}); // for RETF, IRET
        for (int vector : {0, 3, 6, 0x40}) {
            SetVector(vector, 0x2000, 0x0010);
        }
        Cpu.DS = CODE_SEG;
        Cpu.AX = 0x2000;
        Cpu.BX = 0;
        Cpu.FLAGS = 0x0002; // IF clear: no request gets in between
        RunUntil(Cpu, 100);
        EXPECT_EQ(Cpu.AX & 0xFF, 0x11);
        EXPECT_EQ(Cpu.CS, 0x2000);
        EXPECT_EQ(Cpu.halted, 1);
    }
}

// Where the processor stands at the end of a slice: the registers, a digest of the program's
// memory (its image, data and stack lie in the first 2 KB of its segment) and the number of
// port accesses so far.
struct SliceEnd {
    CpuState cpu;
    uint64_t memoryDigest;
    size_t portAccesses;
};

SliceEnd Observe() {
    SliceEnd end{Cpu, 1469598103934665603u, Fakes.portAccesses.size()};
    end.cpu.irqCheck = 0; // only the run loop consumes it
    for (uint32_t i = CODE_SEG * 16; i < CODE_SEG * 16 + 0x800; i++) {
        end.memoryDigest = (end.memoryDigest ^ GuestMemory[i]) * 1099511628211u;
    }
    return end;
}

// Loads guests/NAME's image at 1000:0000 (it has no relocations) with CS:IP and SS:SP from its
// header and SS = CS, as the loader would.
bool LoadMzImage(const char* name) {
    const char* dir = std::getenv("ZUB_GUEST_DIR");
    std::ifstream in(std::string(dir ? dir : ".") + "/" + name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 32) {
        return false;
    }
    auto word = [&](size_t at) {
        return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                     static_cast<uint8_t>(bytes[at + 1]) << 8);
    };
    const size_t header = word(8) * 16u;
    for (size_t i = header; i < bytes.size(); i++) {
        GuestMemory[CODE_SEG * 16 + (i - header)] = static_cast<uint8_t>(bytes[i]);
    }
    Cpu.CS = Cpu.SS = CODE_SEG;
    Cpu.SP = word(0x10);
    Cpu.IP = word(0x14);
    Cpu.FLAGS = 0x0002;
    return true;
}

TEST_F(RunLoopTest, BackToBackRunEndsEverySliceWhereOneAtATimeWould) {
    // The slices end in every kind of instruction of the program, including its prefixed,
    // repeated, port and interrupt instructions, and wherever they end, CS:IP and everything else
    // must be what single steps give.
    for (uint64_t slice : {1u, 2u, 3u, 5u, 7u, 11u, 64u, 1000u}) {
        SCOPED_TRACE(slice);
        SetUp();
        ASSERT_TRUE(LoadMzImage("MIXED.EXE"));
        std::vector<SliceEnd> expected;
        for (uint64_t target = slice; target <= 6000; target += slice) {
            while (Cpu.cycles < target) {
                InterpretOne(Cpu);
            }
            expected.push_back(Observe());
        }
        SetUp();
        ASSERT_TRUE(LoadMzImage("MIXED.EXE"));
        for (size_t i = 0; i < expected.size(); i++) {
            RunUntil(Cpu, slice * (i + 1));
            const SliceEnd got = Observe();
            ASSERT_EQ(got.cpu.CS, expected[i].cpu.CS) << "slice " << i;
            ASSERT_EQ(got.cpu.IP, expected[i].cpu.IP) << "slice " << i;
            // Field by field: the record's padding is no state, and an optimised build leaves
            // different bytes there.
            const CpuState& a = got.cpu;
            const CpuState& b = expected[i].cpu;
            ASSERT_EQ(std::tie(a.AX, a.CX, a.DX, a.BX, a.SP, a.BP, a.SI, a.DI, a.ES, a.CS, a.SS,
                               a.DS, a.IP, a.FLAGS, a.cycles, a.halted, a.stopRequested, a.irqCheck,
                               a.startCS, a.startIP),
                      std::tie(b.AX, b.CX, b.DX, b.BX, b.SP, b.BP, b.SI, b.DI, b.ES, b.CS, b.SS,
                               b.DS, b.IP, b.FLAGS, b.cycles, b.halted, b.stopRequested, b.irqCheck,
                               b.startCS, b.startIP))
                << "slice " << i;
            ASSERT_EQ(got.memoryDigest, expected[i].memoryDigest) << "slice " << i;
            ASSERT_EQ(got.portAccesses, expected[i].portAccesses) << "slice " << i;
        }
        // The program went round its loop many times (two port accesses a pass), all of it in
        // its own segment, where its handler and far routine live too.
        EXPECT_EQ(Cpu.CS, CODE_SEG);
        EXPECT_GT(Fakes.portAccesses.size(), 20u);
    }
}

int hookCalls = 0;

// Runs "a block" for every call at an even IP: one cycle and IP + 1.
int FakeBlockHook(CpuState& cpu, uint64_t) {
    hookCalls++;
    if (cpu.IP % 2 != 0) {
        return 0;
    }
    cpu.IP = static_cast<uint16_t>(cpu.IP + 1);
    cpu.cycles += 1;
    cpu.BX = static_cast<uint16_t>(cpu.BX + 0x100);
    return 1;
}

TEST_F(RunLoopTest, BlockHookRunsFirstAndTheInterpreterTakesWhatItLeaves) {
    hookCalls = 0;
    BlockHook = FakeBlockHook;
    for (uint32_t i = 0; i < 8; i++) {
        GuestMemory[CODE_SEG * 16 + i] = 0x43; // INC BX
    }
    RunUntil(Cpu, 4);
    EXPECT_EQ(hookCalls, 4);
    EXPECT_EQ(Cpu.BX, 0x0202); // two blocks, two interpreted INC BX
    EXPECT_EQ(Cpu.IP, 4);
}

// The instructions at which a stop-mapped hook was asked, with the cycles at that moment.
std::vector<std::tuple<uint16_t, uint16_t, uint64_t>> askedAt;

int RecordingBlockHook(CpuState& cpu, uint64_t) {
    askedAt.emplace_back(cpu.CS, cpu.IP, cpu.cycles);
    return 0;
}

TEST_F(RunLoopTest, StopMapsHandExactlyTheMarkedInstructionsToTheBlockHook) {
    static uint8_t segments[65536];
    static uint8_t offsets[65536];
    std::memset(segments, 0, sizeof segments);
    std::memset(offsets, 0, sizeof offsets);
    for (uint32_t ip = 0; ip < 65536; ip += 5) {
        offsets[ip] = 1;
    }
    for (int watched : {1, 0}) {
        SCOPED_TRACE(watched);
        segments[CODE_SEG] = static_cast<uint8_t>(watched);
        std::vector<std::tuple<uint16_t, uint16_t, uint64_t>> expected;
        SetUp();
        ASSERT_TRUE(LoadMzImage("MIXED.EXE"));
        while (Cpu.cycles < 6000) {
            if (segments[Cpu.CS] != 0 && offsets[Cpu.IP] != 0) {
                expected.emplace_back(Cpu.CS, Cpu.IP, Cpu.cycles);
            }
            InterpretOne(Cpu);
        }
        const SliceEnd end = Observe();
        for (uint64_t slice : {1u, 7u, 64u, 6000u}) {
            SCOPED_TRACE(slice);
            SetUp();
            ASSERT_TRUE(LoadMzImage("MIXED.EXE"));
            askedAt.clear();
            BlockHook = RecordingBlockHook;
            BlockStopSegments = segments;
            BlockStopOffsets = offsets;
            for (uint64_t target = slice; target < 6000; target += slice) {
                RunUntil(Cpu, target);
            }
            RunUntil(Cpu, 6000);
            BlockStopSegments = nullptr;
            BlockStopOffsets = nullptr;
            EXPECT_EQ(askedAt, expected);
            const SliceEnd got = Observe();
            EXPECT_EQ(std::memcmp(&got.cpu, &end.cpu, sizeof(CpuState)), 0);
            EXPECT_EQ(got.memoryDigest, end.memoryDigest);
        }
        EXPECT_EQ(expected.empty(), watched == 0);
    }
}

} // namespace
