// The instruction interpreter: executes one real-mode instruction of the 8086 with the 80186
// additions (PUSHA/POPA, BOUND, PUSH and IMUL with immediates, shifts by an immediate, INS/OUTS,
// ENTER/LEAVE). No 0Fh opcodes, no 32-bit forms, no protected mode, no floating point.
//
// Faults are guest interrupts: 0 divide error, 5 BOUND, 6 invalid opcode. F1h nn in segment
// F000h is the host trap that the ROM interrupt stubs are made of.
#pragma once

#include <cstdint>

#include "cpu/cpu.h"
#include "cpu/machine_bus.h"

// Executes the instruction at CS:IP, prefixes and every iteration of a repeated string
// instruction included.
void InterpretOne(CpuState& cpu);

// InterpretOne repeatedly while cycles is below targetCycles and none of halted,
// stopRequested and irqCheck is set: the run loop's path when no translated code is armed.
void InterpretUntil(CpuState& cpu, uint64_t targetCycles);

// InterpretUntil that also stops before an instruction whose segment and offset are both marked
// (byte n non-zero for segment or offset n), so that the caller can look at it first.
void InterpretUntilMarked(CpuState& cpu, uint64_t targetCycles, const uint8_t* stopSegments,
                          const uint8_t* stopOffsets);
