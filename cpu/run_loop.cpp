#include "cpu/run_loop.h"

#include "cpu/interpreter.h"
#include "cpu/machine_bus.h"

BlockHookFn BlockHook = nullptr;
uint64_t RunHaltedCycles = 0;
const uint8_t* BlockStopSegments = nullptr;
const uint8_t* BlockStopOffsets = nullptr;

namespace {

// The target of the RunUntil call in progress; a device event may lower it while it runs.
uint64_t runTarget = 0;

} // namespace

void RunLowerTarget(CpuState& cpu, uint64_t targetCycles) {
    if (targetCycles < runTarget) {
        runTarget = targetCycles;
        // Makes the back-to-back loop come back here, where the new target is read.
        cpu.irqCheck = 1;
    }
}

void RunUntil(CpuState& cpu, uint64_t targetCycles) {
    runTarget = targetCycles;
    while (cpu.cycles < runTarget) {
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
            // A halted processor sleeps through the rest of the slice.
            RunHaltedCycles += runTarget - cpu.cycles;
            cpu.cycles = runTarget;
            return;
        }
        if (BlockHook == nullptr) {
            // Nothing translated: instructions run back to back until the target or until one
            // of the flags above needs this loop again, which is the same as one pass each.
            InterpretUntil(cpu, runTarget);
            continue;
        }
        const uint8_t* segments = BlockStopSegments;
        const uint8_t* offsets = BlockStopOffsets;
        if (segments != nullptr && offsets != nullptr &&
            (segments[cpu.CS] == 0 || offsets[cpu.IP] == 0)) {
            // The hook has said it has nothing to do here: back to back up to the next place
            // it wants to see.
            InterpretUntilMarked(cpu, runTarget, segments, offsets);
            continue;
        }
        if (BlockHook(cpu, runTarget) != 0) {
            continue;
        }
        InterpretOne(cpu);
    }
}
