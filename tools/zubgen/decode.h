// The generator's instruction decoder: one real-mode instruction of the 8086 with the 80186
// additions, read from a memory image, with what the block cutter needs to know about its flow.
// What each opcode is comes from the processor's instruction table; this only reads the bytes.
#pragma once

#include <cstdint>

#include "cpu/instruction_table.h"

struct Instruction {
    uint16_t segment = 0;
    uint16_t offset = 0; // the first byte, prefixes included
    int length = 0;
    uint8_t bytes[16] = {};
    int segOverride = -1; // 0-3, or -1
    int rep = 0;          // 0, 0xF2 or 0xF3
    uint8_t opcode = 0;
    int hasModRM = 0;
    int mod = 0, reg = 0, rm = 0;
    uint16_t displacement = 0; // mod 1 sign-extended, mod 2, or the address of mod 0 rm 6
    uint32_t immediate = 0;    // the first immediate (sign-extended where the opcode says so)
    uint32_t immediate2 = 0;   // ENTER's level, a far pointer's segment
    int translatable = 0;      // 0: HLT, the host trap, invalid forms, BOUND (interpreter only)
    Flow flow = Flow::NEXT;
    uint16_t target = 0; // direct transfers
    uint16_t farSegment = 0;

    uint16_t Next() const { return static_cast<uint16_t>(offset + length); }
};

// Reads bytes of the code at segment:offset (offsets wrap inside the segment). 0 when a byte
// lies outside what may be translated.
using CodeReader = int (*)(uint16_t segment, uint16_t offset, uint8_t* byte);

// Decodes the instruction at segment:offset. 0 when its bytes cannot all be read.
int DecodeInstruction(CodeReader read, uint16_t segment, uint16_t offset, Instruction& out);
