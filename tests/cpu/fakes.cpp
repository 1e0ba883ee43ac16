/*
 * Replaces the processor's VGA, port, host-trap and interrupt-controller calls with versions that
 * log to or answer from the global Fakes, which tests fill beforehand and inspect afterwards.
 */
#include "tests/cpu/fakes.h"

#include <cstring>

#include "cpu/cpu.h"
#include "cpu/interpreter.h"
#include "cpu/run_loop.h"

CpuFakes Fakes;

void FakesReset() {
    Fakes.vgaWrites.clear();
    Fakes.vgaReads.clear();
    Fakes.portAccesses.clear();
    Fakes.portValues.clear();
    Fakes.hostTraps.clear();
    Fakes.pendingVectors.clear();
    Fakes.portValue = 0xFF;
    std::memset(Fakes.vgaMemory, 0, sizeof Fakes.vgaMemory);
    // Guest memory lives outside Fakes, so it needs its own clearing; CPU registers are left
    // alone.
    std::memset(GuestMemory, 0, sizeof GuestMemory);
}

uint8_t VgaMemoryRead(uint32_t linear) {
    Fakes.vgaReads.push_back(linear);
    // The address must lie within 0x20000 bytes of the window base, as nothing checks the index.
    return Fakes.vgaMemory[linear - VGA_WINDOW_BASE];
}

void VgaMemoryWrite(uint32_t linear, uint8_t value) {
    Fakes.vgaWrites.emplace_back(linear, value);
    Fakes.vgaMemory[linear - VGA_WINDOW_BASE] = value;
}

uint8_t PortIn(uint16_t port) {
    // -1 cannot equal a written byte, so reads stay distinguishable from writes.
    Fakes.portAccesses.emplace_back(port, -1);
    auto it = Fakes.portValues.find(port);
    return it != Fakes.portValues.end() ? it->second : Fakes.portValue;
}

void PortOut(uint16_t port, uint8_t value) {
    Fakes.portAccesses.emplace_back(port, value);
}

void HostTrap(CpuState&, uint8_t trap) {
    Fakes.hostTraps.push_back(trap);
}

int PicPendingVector() {
    if (Fakes.pendingVectors.empty()) {
        return -1;
    }
    int vector = Fakes.pendingVectors.front();
    // Each queued vector is delivered once; an empty queue gives -1.
    Fakes.pendingVectors.erase(Fakes.pendingVectors.begin());
    return vector;
}
