// The machine as a program starts, as zubgen writes it with --image: the start registers CS, IP,
// SS, SP, DS, ES, FLAGS and a zero word, little-endian, then the whole guest memory. Read back by
// the lock-step check and the block benchmark, so that both start from what the generator saw.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cpu/cpu.h"

constexpr uint32_t START_IMAGE_HEADER_BYTES = 16;

// Fills GuestMemory and start (reset first) from the file; 0 when it is missing or not an image.
inline int ReadStartImage(const std::string& path, CpuState& start) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (bytes.size() != START_IMAGE_HEADER_BYTES + GUEST_MEMORY_BYTES) {
        return 0;
    }
    auto word = [&](int i) {
        return static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    };
    ResetCpu(start);
    start.CS = word(0);
    start.IP = word(1);
    start.SS = word(2);
    start.SP = word(3);
    start.DS = word(4);
    start.ES = word(5);
    start.FLAGS = word(6);
    std::memcpy(GuestMemory, bytes.data() + START_IMAGE_HEADER_BYTES, GUEST_MEMORY_BYTES);
    return 1;
}
