// One description of every instruction the processor runs: how long it is and what operands
// follow its opcode, how execution goes on after it, which arithmetic flags it looks at and
// which it may change, and whether a translated block may hold it. The interpreter is the
// reference (its test checks every opcode against it); the block generator decodes and plans
// its flags from this table alone.
#pragma once

#include <cstdint>

#include "cpu/cpu.h"

// What follows the opcode (and its ModR/M byte and displacement, when it has one).
enum class Operand : uint8_t {
    NONE,
    BYTE,        // an 8-bit immediate
    SIGNED_BYTE, // an 8-bit immediate taken as a signed word
    WORD,        // a 16-bit immediate or address
    WORD_BYTE,   // ENTER's frame size and level
    FAR,         // offset, then segment
    REL8,        // a signed displacement from the next instruction
    REL16,
};

// How execution goes on after an instruction.
enum class Flow : uint8_t {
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

constexpr uint16_t FLAGS_RESULT = FLAG_ZF | FLAG_SF | FLAG_PF;
constexpr uint16_t FLAGS_ARITHMETIC = FLAG_CF | FLAG_PF | FLAG_AF | FLAGS_RESULT | FLAG_OF;

struct InstructionInfo {
    bool isPrefix = false; // a segment override, LOCK or REP: the instruction goes on after it
    bool hasModRM = false;
    Operand operand = Operand::NONE;
    Flow flow = Flow::NEXT;
    // Whether a translated block may hold it: not HLT, the host trap, the invalid forms, nor
    // BOUND (whose fault is left to the interpreter).
    bool translatable = true;
    bool memoryOnly = false; // the register form has no address: it is invalid and faults
    // It reads or writes a port, where a device may raise an interrupt request or end the
    // program.
    bool port = false;
    uint16_t reads = 0;  // the arithmetic flags it looks at, or hands on (pushes, copies)
    uint16_t writes = 0; // the arithmetic flags it may change
};

// The description of opcode; for the opcodes whose ModR/M reg field picks the operation (80h-83h,
// 8Eh, C0h-C1h, D0h-D3h, F6h-F7h, FEh-FFh), that of operation reg (0-7) of the group.
const InstructionInfo& DescribeInstruction(uint8_t opcode, int reg);

// The bytes an operand form takes after the opcode and ModR/M.
constexpr int OperandBytes(Operand operand) {
    switch (operand) {
    case Operand::BYTE:
    case Operand::SIGNED_BYTE:
    case Operand::REL8:
        return 1;
    case Operand::WORD:
    case Operand::REL16:
        return 2;
    case Operand::WORD_BYTE:
        return 3;
    case Operand::FAR:
        return 4;
    case Operand::NONE:
        break;
    }
    return 0;
}
