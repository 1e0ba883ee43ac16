#include "cpu/run_loop.h"

#include "cpu/interpreter.h"

BlockHookFn BlockHook = nullptr;
const uint8_t* BlockStopSegments = nullptr;
const uint8_t* BlockStopOffsets = nullptr;

void EnterInterrupt(CpuState& cpu, uint8_t vector) {
    PushWord(cpu, cpu.FLAGS);
    PushWord(cpu, cpu.CS);
    PushWord(cpu, cpu.IP);
    cpu.FLAGS &= 0xFCFF; // IF and TF
    uint32_t entry = static_cast<uint32_t>(vector) * 4;
    cpu.IP = MemReadLinear16(entry);
    cpu.CS = MemReadLinear16(entry + 2);
    cpu.halted = 0;
}

void RunUntil(CpuState& cpu, uint64_t targetCycles) {
    while (cpu.cycles < targetCycles) {
        if (cpu.stopRequested) {
            return;
        }
        if (cpu.irqCheck) {
            // The controller is asked only when something may have changed; with IF clear the
            // request stays pending there until STI, POPF, IRET or the controller says again.
            cpu.irqCheck = 0;
            if (cpu.FLAGS & FLAG_IF) {
                int vector = PicPendingVector();
                if (vector >= 0) {
                    EnterInterrupt(cpu, static_cast<uint8_t>(vector));
                }
            }
        }
        if (cpu.halted) {
            cpu.cycles = targetCycles; // a halted processor sleeps through the rest of the slice
            return;
        }
        if (BlockHook == nullptr) {
            // Nothing translated: instructions run back to back until the target or until one
            // of the flags above needs this loop again, which is the same as one pass each.
            InterpretUntil(cpu, targetCycles);
            continue;
        }
        const uint8_t* segments = BlockStopSegments;
        const uint8_t* offsets = BlockStopOffsets;
        if (segments != nullptr && offsets != nullptr &&
            (segments[cpu.CS] == 0 || offsets[cpu.IP] == 0)) {
            // The hook has said it has nothing to do here: back to back up to the next place
            // it wants to see.
            InterpretUntilMarked(cpu, targetCycles, segments, offsets);
            continue;
        }
        if (BlockHook(cpu, targetCycles) != 0) {
            continue;
        }
        InterpretOne(cpu);
    }
}
