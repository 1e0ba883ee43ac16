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
