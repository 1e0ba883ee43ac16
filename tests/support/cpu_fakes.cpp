/*
 * Answers the processor's VGA, port, host trap and interrupt calls from one global, Fakes, which a
 * test fills beforehand and inspects afterwards. The access lists grow only while Fakes.record is
 * nonzero; VGA memory, the two actions and the pending vectors work either way. FakesReset has to
 * come before PokeBytes and SetVector, because it zeroes guest memory too.
 */
#include "tests/support/cpu_fakes.h"

#include <cstring>

#include "cpu/cpu.h"
#include "cpu/interpreter.h"
#include "cpu/run_loop.h"

CpuFakes Fakes;

// Fakes.record keeps its value, so a caller that switched recording off stays unrecorded.
void FakesReset() {
    Fakes.vgaWrites.clear();
    Fakes.vgaReads.clear();
    Fakes.vgaAccesses.clear();
    Fakes.hostTrapAction = nullptr;
    Fakes.portOutAction = nullptr;
    Fakes.portAccesses.clear();
    Fakes.portValues.clear();
    Fakes.hostTraps.clear();
    Fakes.pendingVectors.clear();
    Fakes.portValue = 0xFF;
    std::memset(Fakes.vgaMemory, 0, sizeof Fakes.vgaMemory);
    std::memset(GuestMemory, 0, sizeof GuestMemory);
}

uint8_t VgaMemoryRead(uint32_t linear) {
    uint8_t value = Fakes.vgaMemory[linear - VGA_WINDOW_BASE];
    if (Fakes.record) {
        Fakes.vgaReads.push_back(linear);
        Fakes.vgaAccesses.push_back({'r', linear, value});
    }
    return value;
}

void VgaMemoryWrite(uint32_t linear, uint8_t value) {
    if (Fakes.record) {
        Fakes.vgaWrites.emplace_back(linear, value);
        Fakes.vgaAccesses.push_back({'w', linear, value});
    }
    Fakes.vgaMemory[linear - VGA_WINDOW_BASE] = value;
}

uint8_t PortIn(uint16_t port) {
    if (!Fakes.record) {
        // With recording off the per-port values are skipped as well, and each port reads as
        // portValue.
        return Fakes.portValue;
    }
    Fakes.portAccesses.emplace_back(port, -1);
    auto it = Fakes.portValues.find(port);
    return it != Fakes.portValues.end() ? it->second : Fakes.portValue;
}

void PortOut(uint16_t port, uint8_t value) {
    if (Fakes.record) {
        Fakes.portAccesses.emplace_back(port, value);
    }
    if (Fakes.portOutAction != nullptr) {
        Fakes.portOutAction(port, value);
    }
}

void HostTrap(CpuState& cpu, uint8_t trap) {
    if (Fakes.record) {
        Fakes.hostTraps.push_back(trap);
    }
    if (Fakes.hostTrapAction != nullptr) {
        Fakes.hostTrapAction(cpu, trap);
    }
}

int PicPendingVector() {
    if (Fakes.pendingVectors.empty()) {
        return -1;
    }
    int vector = Fakes.pendingVectors.front();
    Fakes.pendingVectors.erase(Fakes.pendingVectors.begin());
    return vector;
}

void PokeBytes(uint16_t segment, uint16_t offset, std::initializer_list<uint8_t> bytes) {
    // The sum is 32 bits wide and does not wrap within the segment: two bytes poked at 1000:FFFF
    // land at 0x1FFFF and 0x20000.
    uint32_t linear = static_cast<uint32_t>(segment) * 16 + offset;
    for (uint8_t b : bytes) {
        GuestMemory[linear++] = b;
    }
}

void SetVector(int n, uint16_t segment, uint16_t offset) {
    // An entry is four bytes, offset first, low bytes first: vector 8 at 1234:5678 puts 78 56 34
    // 12 at 0x20 to 0x23.
    uint32_t entry = static_cast<uint32_t>(n) * 4;
    GuestMemory[entry] = static_cast<uint8_t>(offset);
    GuestMemory[entry + 1] = static_cast<uint8_t>(offset >> 8);
    GuestMemory[entry + 2] = static_cast<uint8_t>(segment);
    GuestMemory[entry + 3] = static_cast<uint8_t>(segment >> 8);
}
