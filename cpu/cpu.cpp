#include "cpu/cpu.h"

CpuState Cpu;
uint8_t GuestMemory[GUEST_MEMORY_BYTES];

void ResetCpu(CpuState& cpu) {
    cpu = CpuState{};
}
