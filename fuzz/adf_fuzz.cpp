// Disk image reader fuzz target.
//
// An image of 901,120 bytes or more is taken as it is. A smaller input describes a sparse
// floppy: byte 0 is the boot block's flags byte, then records of a 16-bit block number
// (modulo 1,760) and that block's 512 bytes; every other block is zero. That keeps inputs
// small while the fuzzer reaches the root directory at block 880. The floppy is built in one
// buffer kept from input to input, clearing only the blocks the last input wrote, so that an
// input costs what the reader does with it rather than a fresh 880 KB.
#include "amiga/adf.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t BLOCK_BYTES = 512;
constexpr uint32_t FLOPPY_BLOCKS = 1760;

std::vector<uint8_t> image(size_t{FLOPPY_BLOCKS} * BLOCK_BYTES, 0);
std::vector<uint32_t> written;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= image.size()) {
        AdfLoadMusic(data, size);
        return 0;
    }
    if (size < 1) {
        return 0;
    }
    for (uint32_t block : written) {
        std::memset(image.data() + size_t{block} * BLOCK_BYTES, 0, BLOCK_BYTES);
    }
    written.clear();
    written.push_back(0);
    std::memcpy(image.data(), "DOS", 3);
    image[3] = data[0];
    for (size_t at = 1; at + 2 + BLOCK_BYTES <= size; at += 2 + BLOCK_BYTES) {
        uint32_t block = (uint32_t{data[at]} << 8 | data[at + 1]) % FLOPPY_BLOCKS;
        std::memcpy(image.data() + size_t{block} * BLOCK_BYTES, data + at + 2, BLOCK_BYTES);
        written.push_back(block);
    }
    AdfLoadMusic(image.data(), image.size());
    return 0;
}
