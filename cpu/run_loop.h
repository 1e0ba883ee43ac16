// The run loop: runs the processor up to a cycle target, delivering hardware interrupts
// between instructions, idling through HLT and returning early when the program has ended.
#pragma once

#include <cstdint>

#include "cpu/cpu.h"

// Runs instructions until cycles reaches targetCycles (nothing when it already has).
void RunUntil(CpuState& cpu, uint64_t targetCycles);
// The cycles that a halted processor has slept through in RunUntil since the process started,
// in which no instruction ran: for run statistics, not part of the machine.
extern uint64_t RunHaltedCycles;
// Lowers the target of the RunUntil in progress (an event has become due sooner); the run
// returns at the new target, after the current instruction.
void RunLowerTarget(CpuState& cpu, uint64_t targetCycles);

// Runs translated code at CS:IP when there is some: non-zero when it executed anything. Null
// until the translated-code runtime installs itself.
using BlockHookFn = int (*)(CpuState& cpu, uint64_t targetCycles);
extern BlockHookFn BlockHook;
// Where BlockHook may have something to do: the instructions whose code segment and offset are
// both marked (byte n of 65,536 non-zero for segment or offset n; a byte, not a bit, so that
// the test costs the least in the interpreter's inner loop). All others the interpreter runs
// back to back without asking it. Null: BlockHook is asked before every instruction.
extern const uint8_t* BlockStopSegments;
extern const uint8_t* BlockStopOffsets;
