#include "cpu/cpu.h"

// Both page-aligned, so that the register record and guest memory stand in the same relation
// to 4 KB pages whatever else the program holds: a host load 4 KB (or a multiple) away from a
// recent store to a register field waits on that store as if it were the same address, and
// where that falls would otherwise move with every change of the program's other data.
alignas(4096) CpuState Cpu;
alignas(4096) uint8_t GuestMemory[GUEST_MEMORY_BYTES];

void ResetCpu(CpuState& cpu) {
    cpu = CpuState{};
}
