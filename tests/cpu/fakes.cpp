#include "tests/cpu/fakes.h"

#include <cstring>

#include "cpu/cpu.h"

CpuFakes Fakes;

void FakesReset() {
    Fakes.vgaWrites.clear();
    Fakes.vgaReads.clear();
    Fakes.portAccesses.clear();
    Fakes.hostTraps.clear();
    Fakes.pendingVectors.clear();
    Fakes.portValue = 0xFF;
    std::memset(Fakes.vgaMemory, 0, sizeof Fakes.vgaMemory);
    std::memset(GuestMemory, 0, sizeof GuestMemory);
}

uint8_t VgaMemoryRead(uint32_t linear) {
    Fakes.vgaReads.push_back(linear);
    return Fakes.vgaMemory[linear - VGA_WINDOW_BASE];
}

void VgaMemoryWrite(uint32_t linear, uint8_t value) {
    Fakes.vgaWrites.emplace_back(linear, value);
    Fakes.vgaMemory[linear - VGA_WINDOW_BASE] = value;
}
