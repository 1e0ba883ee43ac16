// Stand-ins for the devices the processor talks to, so that it can be tested alone.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

struct CpuFakes {
    uint8_t vgaMemory[0x20000] = {};
    std::vector<std::pair<uint32_t, uint8_t>> vgaWrites;   // in call order
    std::vector<uint32_t> vgaReads;
    std::vector<std::pair<uint16_t, int>> portAccesses;     // port, byte written or -1 for a read
    uint8_t portValue = 0xFF;                               // what a port read returns...
    std::map<uint16_t, uint8_t> portValues;                 // ...unless the port is listed here
    std::vector<int> hostTraps;
    std::vector<int> pendingVectors;                        // PicPendingVector pops from the front
};

extern CpuFakes Fakes;

// Clears the fakes and the whole guest memory.
void FakesReset();
