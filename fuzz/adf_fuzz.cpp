// Disk image reader fuzz target.
//
// An image of 901,120 bytes or more is taken as it is. A smaller input describes a sparse
// floppy: byte 0 is the boot block's flags byte, then records of a 16-bit block number
// (modulo 1,760) and that block's 512 bytes; every other block is zero. That keeps inputs
// small while the fuzzer reaches the root directory at block 880.
#include "sound/adf.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 901120) {
        AdfLoadMusic(data, size);
        return 0;
    }
    if (size < 1) {
        return 0;
    }
    std::vector<uint8_t> image(901120, 0);
    std::memcpy(image.data(), "DOS", 3);
    image[3] = data[0];
    for (size_t at = 1; at + 2 + 512 <= size; at += 2 + 512) {
        uint32_t block = (uint32_t{data[at]} << 8 | data[at + 1]) % 1760;
        std::memcpy(image.data() + size_t{block} * 512, data + at + 2, 512);
    }
    AdfLoadMusic(image.data(), image.size());
    return 0;
}
