// The generator's instruction decoder: one real-mode instruction of the 8086 with the 80186
// additions, read from a memory image, with what the block cutter needs to know about its flow.
#pragma once

#include <cstdint>

// How execution goes on after an instruction.
enum class Flow {
    NEXT,          // the next instruction
    NEXT_ENDS,     // the next instruction, but the block ends here (ports, CLI/STI, POPF, REP, ...)
    BRANCH,        // the target or the next instruction (Jcc, LOOP, JCXZ)
    JUMP,          // the target only (JMP rel)
    CALL,          // the target, and the next instruction when the call returns
    FAR_JUMP,      // farSegment:target only
    FAR_CALL,      // farSegment:target, and the next instruction
    INDIRECT,      // somewhere only known at run time (RET, IRET, JMP r/m, far returns)
    INDIRECT_CALL, // somewhere only known at run time, and the next instruction on return
    INTERRUPT,     // the handler, and the next instruction on return (INT, INTO, AAM 0)
    NEW_CS,        // MOV CS or POP CS: the code segment changes under the next instruction
};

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
