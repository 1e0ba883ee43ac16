#include "cpu/cpu.h"

CpuState Cpu;
uint8_t GuestMemory[GUEST_MEMORY_BYTES];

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
