/*
 * Drives RunFrame with a fake processor and a fake host, then checks where the frame was cut into
 * slices and how it was paced. SetUp puts RecordSlice into SliceRunner, so a slice ends as soon as
 * it starts and only its target is kept. Expected times are PIT ticks, 1,193,182 a second, which
 * CyclesAt turns into cycles, 24,000,000 a second. Cpu, Pic, Pit, MachineClock, Slices and
 * TestHost are globals, so each test relies on SetUp to clear what the last one left.
 */
#include <gtest/gtest.h>

#include <vector>

#include "cpu/cpu.h"
#include "cpu/run_loop.h"
#include "devices/keyboard.h"
#include "devices/pic.h"
#include "devices/pit.h"
#include "machine/frame_step.h"
#include "machine/machine_start.h"
#include "machine/ports.h"
#include "tests/support/test_host.h"

namespace {

// Stands in for the processor: records each slice and consumes it at once, as a halted
// processor does.
struct SliceLog {
    std::vector<uint64_t> targets;
    // A plain function pointer, so hooks cannot capture; tests that need outside values in a hook
    // use static locals.
    void (*onSlice)(size_t index) = nullptr;
};
SliceLog Slices;

// The clock moves only forward, and it moves before the hook runs, so a hook sees the machine at
// the slice's end.
void RecordSlice(CpuState& cpu, uint64_t targetCycles) {
    Slices.targets.push_back(targetCycles);
    if (cpu.cycles < targetCycles) {
        cpu.cycles = targetCycles;
    }
    if (Slices.onSlice) {
        Slices.onSlice(Slices.targets.size() - 1);
    }
}

class FrameStepTest : public ::testing::Test {
protected:
    // The host time is set after TestHostReset and before MachineClockStart, which takes it as the
    // pacing base. The fresh SliceLog also drops the previous test's hook.
    void SetUp() override {
        TestHostReset();
        ResetCpu(Cpu);
        MachinePowerOn();
        MachineClock = MachineClockState{};
        Slices = SliceLog{};
        SliceRunner = RecordSlice;
        TestHost.nowMicros = 5000000;
        MachineClockStart();
    }
    void TearDown() override { SliceRunner = RunUntil; }
};

// A frame is 1,193,182,000 / 70,086 = 17,024.54 ticks. Frame 1 therefore ends at 34,049, not at 2
// * 17,024 = 34,048: bounds come from the frame number, not from adding up rounded lengths.
TEST_F(FrameStepTest, FrameBoundsHaveNoAccumulatedRounding) {
    struct Case {
        uint64_t frame, start, end, retraceStart, retraceEnd;
    };
    const Case cases[] = {
        {0, 0, 17024, 15621, 15696},
        {1, 17024, 34049, 32646, 32721},
    };
    for (const Case& c : cases) {
        MachineClock.frameCount = c.frame;
        Cpu.cycles = CyclesAt(c.start);
        ASSERT_EQ(RunFrame(), 1);
        EXPECT_EQ(MachineClock.frameStart, c.start);
        EXPECT_EQ(MachineClock.frameEnd, c.end);
        EXPECT_EQ(MachineClock.retraceStart, c.retraceStart);
        EXPECT_EQ(MachineClock.retraceEnd, c.retraceEnd);
        EXPECT_EQ(MachineClock.frameCount, c.frame + 1);
        EXPECT_EQ(PitNow(), c.end);
    }
    EXPECT_EQ(FrameStartPit(70086), 1193182000u);
    for (uint64_t n = 0; n < 70086; n++) {
        uint64_t length = FrameStartPit(n + 1) - FrameStartPit(n);
        ASSERT_TRUE(length == 17024 || length == 17025) << "frame " << n;
    }
}

TEST_F(FrameStepTest, CyclesAtIsTheFirstCycleOfAPitTick) {
    // 24,000,000 / 1,193,182 is 20.1 cycles, rounded up to 21 because cycle 20 still belongs to
    // tick 0.
    EXPECT_EQ(CyclesAt(1), 21u);
    EXPECT_EQ(CyclesAt(1193182), 24000000u);
    EXPECT_EQ(CyclesAt(0), 0u);
    // The last value is a year of ticks; multiplied by 24,000,000 it is about 9.0e20, more than 64
    // bits hold.
    for (uint64_t t : {1ull, 2ull, 15621ull, 17024ull, 1193181ull, 1193183ull, 987654321ull,
                       1193182ull * 86400ull * 365ull + 7}) {
        Cpu.cycles = CyclesAt(t);
        EXPECT_EQ(PitNow(), t);
        Cpu.cycles--;
        EXPECT_EQ(PitNow(), t - 1);
    }
}

TEST_F(FrameStepTest, QuietFrameRunsInThreeSlices) {
    ASSERT_EQ(RunFrame(), 1);
    EXPECT_EQ(Slices.targets,
              (std::vector<uint64_t>{CyclesAt(15621), CyclesAt(15696), CyclesAt(17024)}));
    EXPECT_EQ(MachineClock.retraceLatched, 1);
    EXPECT_EQ(MachineClock.sliceTarget, CyclesAt(17024));
    EXPECT_EQ(TestHost.pumps, 1);
}

TEST_F(FrameStepTest, TimerTickEndsASliceAndFiresAtItsStart) {
    Pic.imr = 0;
    // The time is set before the load because the count runs from the current tick: 100 + 3 = 103.
    Cpu.cycles = CyclesAt(100);
    PitLoadCount(0, 3); // mode 0: one tick at 103
    Pit.channels[0].mode = 0;
    ASSERT_EQ(Pit.nextTimerTick, 103u);
    MachineClock.frameCount = 0;
    ASSERT_EQ(RunFrame(), 1);
    ASSERT_GE(Slices.targets.size(), 2u);
    EXPECT_EQ(Slices.targets[0], CyclesAt(103));
    EXPECT_EQ(Slices.targets[1], CyclesAt(15621));
    EXPECT_EQ(Pic.irr & 0x01, 0x01);
    EXPECT_EQ(Pit.nextTimerTick, TIME_NONE);
}

// FrameStartPit(70) is 1,191,717, so 1,191 ticks are due. The 1 is subtracted because a tick
// exactly on the last frame's end would fire only in the next frame.
TEST_F(FrameStepTest, PeriodicTimerTicksAreAllFired) {
    PitLoadCount(0, 1000);
    Pit.channels[0].mode = 2;
    // Count IRQ 0 requests by serving them after every slice.
    Pic.imr = 0;
    static int ticks;
    ticks = 0;
    Slices.onSlice = [](size_t) {
        while (PicPendingVector() == 0x08) {
            ticks++;
            // Without the end of interrupt, IRQ 0 would stay in service and hold back the next
            // request.
            PicEndOfInterrupt();
        }
    };
    for (int frame = 0; frame < 70; frame++) {
        ASSERT_EQ(RunFrame(), 1);
    }
    // 70 frames are FrameStartPit(70) ticks; a tick at 1000, 2000, ... before the last slice.
    EXPECT_EQ(ticks, static_cast<int>((FrameStartPit(70) - 1) / 1000));
}

TEST_F(FrameStepTest, KeyboardByteIsDeliveredAtASliceStart) {
    Cpu.cycles = CyclesAt(40);
    KeyRingPush(0x1E, 1, 0);
    KeyRingPush(0x1E, 0, 0);
    Slices.onSlice = [](size_t index) {
        if (index == 0) {
            // The game reads and acknowledges the first byte at once.
            EXPECT_EQ(Keyboard.dataLatch, 0x1E);
            // No guest code runs here, so IRQ 1 is marked in service by hand to give the end of
            // interrupt something to finish.
            Pic.isr = 0x02;
            PicEndOfInterrupt();
        }
    };
    ASSERT_EQ(RunFrame(), 1);
    // The acknowledgement at PIT 15,621 schedules the release byte 600 ticks later: the
    // slices run to the retrace start, the retrace end, the delivery and the frame end.
    EXPECT_EQ(Slices.targets, (std::vector<uint64_t>{CyclesAt(15621), CyclesAt(15696),
                                                     CyclesAt(16221), CyclesAt(17024)}));
    EXPECT_EQ(Keyboard.dataLatch, 0x9E);
    EXPECT_EQ(Pic.irr & 0x02, 0x02);
}

// A frame cut short is not counted, pumped or paced. The stop request is cleared, but gameEnded
// stays, so the second RunFrame returns 0 without running a slice.
TEST_F(FrameStepTest, GameEndMidFrameStopsAtOnce) {
    Slices.onSlice = [](size_t index) {
        if (index == 1) {
            MachineClock.gameEnded = 1;
            Cpu.stopRequested = 1;
        }
    };
    EXPECT_EQ(RunFrame(), 0);
    EXPECT_EQ(GameEnded(), 1);
    EXPECT_EQ(Slices.targets.size(), 2u);
    EXPECT_EQ(MachineClock.frameCount, 0u);
    EXPECT_EQ(TestHost.pumps, 0);
    EXPECT_EQ(TestHost.waitedMicros, 0u);
    EXPECT_EQ(Cpu.stopRequested, 0);
    EXPECT_EQ(RunFrame(), 0);
    EXPECT_EQ(Slices.targets.size(), 2u);
}

// A stop request alone ends only the current slice; RunFrame clears it and still runs all three.
TEST_F(FrameStepTest, StopWithoutGameEndGoesOn) {
    Slices.onSlice = [](size_t index) {
        if (index == 0) {
            Cpu.stopRequested = 1;
        }
    };
    EXPECT_EQ(RunFrame(), 1);
    EXPECT_EQ(Cpu.stopRequested, 0);
    EXPECT_EQ(Slices.targets.size(), 3u);
}

// Unlike a game end, a quit request lets the frame finish: it is counted and pumped before
// RunFrame returns 0.
TEST_F(FrameStepTest, QuitRequestEndsAfterACompleteFrame) {
    TestHost.quitRequested = 1;
    EXPECT_EQ(RunFrame(), 0);
    EXPECT_EQ(MachineClock.frameCount, 1u);
    EXPECT_EQ(TestHost.pumps, 1);
    EXPECT_EQ(GameEnded(), 0);
}

TEST_F(FrameStepTest, PacingWaitsCatchesUpOrResynchronises) {
    // Frame 0 ends at PIT 17,024: 14,267 us after the pacing base.
    const uint64_t due = 17024ull * 1000000 / 1193182;
    ASSERT_EQ(due, 14267u);
    const uint64_t base = TestHost.nowMicros;
    struct Case {
        uint64_t hostMicrosAtEnd; // host time when the frame's work is done
        uint64_t waited;
        uint64_t paceBaseMicros;
        uint64_t paceBasePit;
    };
    // Done 1,000 us after the base, the frame waits the other 13,267. Up to 100,000 us late the
    // base stays, so later frames can catch up; at 150,000 it moves to the present host time and
    // tick 17,024, giving up the lost time.
    const Case cases[] = {
        {base + 1000, due - 1000, base, 0},
        {base + due, 0, base, 0},
        {base + due + 50000, 0, base, 0},
        {base + due + 100000, 0, base, 0},
        {base + due + 150000, 0, base + due + 150000, 17024},
    };
    for (const Case& c : cases) {
        // Each row needs a fresh machine; SetUp puts the host clock back to 5,000,000, so base
        // stays valid.
        SetUp();
        TestHost.nowMicros = base;
        MachineClockStart();
        static uint64_t hostAtEnd;
        hostAtEnd = c.hostMicrosAtEnd;
        Slices.onSlice = [](size_t) { TestHost.nowMicros = hostAtEnd; };
        ASSERT_EQ(RunFrame(), 1);
        EXPECT_EQ(TestHost.waitedMicros, c.waited) << c.hostMicrosAtEnd - base;
        EXPECT_EQ(MachineClock.paceBaseMicros, c.paceBaseMicros);
        EXPECT_EQ(MachineClock.paceBasePit, c.paceBasePit);
    }
}

// Recorded slices take no host time, so the host clock moves by the waits alone. Rounding each
// wait separately would add up over 701 frames and miss the exact match.
TEST_F(FrameStepTest, PacingKeepsRealTimeOverManyFrames) {
    for (int frame = 0; frame < 701; frame++) {
        ASSERT_EQ(RunFrame(), 1);
    }
    // 701 frames at 70.086 Hz: 10.002 s, to the microsecond of the last frame's end.
    EXPECT_EQ(TestHost.nowMicros - 5000000, FrameStartPit(701) * 1000000 / PIT_TICKS_PER_SECOND);
}

// From 1,234 the clock jumps to 5,000; at 6,000, already past the target, it must not go back.
TEST_F(FrameStepTest, FinishSliceJumpsToTheSliceTarget) {
    MachineClock.sliceTarget = 5000;
    Cpu.cycles = 1234;
    FinishSlice();
    EXPECT_EQ(Cpu.cycles, 5000u);
    Cpu.cycles = 6000;
    FinishSlice();
    EXPECT_EQ(Cpu.cycles, 6000u);
}

TEST_F(FrameStepTest, FrameCountIsTheLow32Bits) {
    MachineClock.frameCount = 0x100000005ull;
    EXPECT_EQ(FrameCount(), 5u);
}

} // namespace
