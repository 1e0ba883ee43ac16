// What the machine provides to its devices: the time base, the interrupt request lines, the
// slice and the frame count, and the links between devices (devices/machine_links.h). Every
// device (here, in sound/, amiga/ and game_hooks/) includes this header and the processor's, and
// nothing of the machine beyond them.
//
// The processor's cycle counter (24,000,000 a second) is the one clock. Devices count in PIT
// ticks, 1,193,182 a second, derived from it by PitNow (rounding down); CyclesAt goes the other
// way (rounding up). TIME_NONE stands for an event that is not scheduled.
//
// The frame step (machine/frame_step.cpp) defines the slice and frame calls at the end, the
// interrupt controller the request lines, machine/links.cpp the links.
#pragma once

#include <cstdint>

#include "cpu/cpu.h"
#include "devices/machine_links.h"

constexpr uint64_t PIT_TICKS_PER_SECOND = 1193182;
constexpr uint64_t TIME_NONE = UINT64_MAX;

// The PIT time at a cycle count. Split so that the product never overflows.
inline uint64_t PitAtCycles(uint64_t cycles) {
    return (cycles / CPU_CYCLES_PER_SECOND) * PIT_TICKS_PER_SECOND +
           ((cycles % CPU_CYCLES_PER_SECOND) * PIT_TICKS_PER_SECOND) / CPU_CYCLES_PER_SECOND;
}

// The machine time in PIT ticks.
inline uint64_t PitNow() {
    return PitAtCycles(Cpu.cycles);
}

// The first cycle count at which PitNow reaches pitTime.
inline uint64_t CyclesAt(uint64_t pitTime) {
    return (pitTime / PIT_TICKS_PER_SECOND) * CPU_CYCLES_PER_SECOND +
           ((pitTime % PIT_TICKS_PER_SECOND) * CPU_CYCLES_PER_SECOND + PIT_TICKS_PER_SECOND - 1) /
               PIT_TICKS_PER_SECOND;
}

// Interrupt request lines 0-7: raise a request (the run loop then looks for a vector), or
// withdraw one.
void PicRaise(int irq);
void PicClear(int irq);

// A device has scheduled an event at pitTime. A slice running past that time ends there, so
// that the event fires at its own time rather than at the end of the slice.
void ClockEventScheduled(uint64_t pitTime);
// Ends the running slice after the current instruction (a game busy-waiting on a device).
void FinishSlice();
// The low 32 bits of the count of frames completed since the machine start (for log lines).
uint32_t FrameCount();
