// What the generator tells about each block when asked to (zubgen --describe), for checking
// blocks against the interpreter: its guest instructions, in the order of the block table.
#pragma once

#include <cstdint>

constexpr int BLOCK_DESCRIBED_INSTRUCTIONS_MAX = 200;

struct BlockDescription {
    int instructionCount;
    int lastOpcode;                                     // the last instruction's opcode byte
    uint16_t end;                                       // the offset after the last instruction
    uint16_t offsets[BLOCK_DESCRIBED_INSTRUCTIONS_MAX]; // each instruction's first byte
    const char* text;                                   // "SSSS:OOOO bytes | ..."
};
