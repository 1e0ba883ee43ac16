// Stand-ins for the devices the processor talks to, so that it can be tested, measured and
// checked against hardware vectors alone. The processor tests record every access; the
// benchmark and the conformance tool switch recording off and use the VGA window as memory.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

struct CpuState;

// One call into the VGA window, in the order the processor made them.
struct VgaAccess {
    char kind; // 'r' or 'w'
    uint32_t linear;
    uint8_t value;
    bool operator==(const VgaAccess&) const = default;
};

struct CpuFakes {
    int record = 1; // keep the lists of accesses below
    uint8_t vgaMemory[0x20000] = {};
    std::vector<std::pair<uint32_t, uint8_t>> vgaWrites; // in call order
    std::vector<uint32_t> vgaReads;
    std::vector<VgaAccess> vgaAccesses;                 // reads and writes together
    std::vector<std::pair<uint16_t, int>> portAccesses; // port, byte written or -1 for a read
    uint8_t portValue = 0xFF;                           // what a port read returns...
    std::map<uint16_t, uint8_t> portValues;             // ...unless the port is listed here
    void (*portOutAction)(uint16_t port, uint8_t value) = nullptr; // run after recording a write
    std::vector<int> hostTraps;
    void (*hostTrapAction)(CpuState& cpu, uint8_t trap) = nullptr; // run after recording a trap
    std::vector<int> pendingVectors; // PicPendingVector pops from the front
};

extern CpuFakes Fakes;

// Clears the fakes and the whole guest memory.
void FakesReset();

// Copies bytes into guest memory at segment:offset (straight into the array, as a loader does).
void PokeBytes(uint16_t segment, uint16_t offset, std::initializer_list<uint8_t> bytes);

// Points interrupt vector n at segment:offset.
void SetVector(int n, uint16_t segment, uint16_t offset);
