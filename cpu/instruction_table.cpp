#include "cpu/instruction_table.h"

#include <array>

namespace {

constexpr uint16_t CONDITION_FLAGS[8] = {
    FLAG_OF, FLAG_CF, FLAG_ZF,           FLAG_CF | FLAG_ZF,
    FLAG_SF, FLAG_PF, FLAG_SF | FLAG_OF, FLAG_ZF | FLAG_SF | FLAG_OF};

constexpr InstructionInfo Plain(Operand operand = Operand::NONE, uint16_t reads = 0,
                                uint16_t writes = 0) {
    InstructionInfo i;
    i.operand = operand;
    i.reads = reads;
    i.writes = writes;
    return i;
}

constexpr InstructionInfo WithModRM(Operand operand = Operand::NONE, uint16_t reads = 0,
                                    uint16_t writes = 0) {
    InstructionInfo i = Plain(operand, reads, writes);
    i.hasModRM = true;
    return i;
}

constexpr InstructionInfo Flowing(Flow flow, Operand operand = Operand::NONE, uint16_t reads = 0,
                                  uint16_t writes = 0) {
    InstructionInfo i = Plain(operand, reads, writes);
    i.flow = flow;
    return i;
}

// 0Fh, 63h-67h, F1h (the host trap exists only in the ROM's stubs), and the reg fields of FEh
// and FFh that name no operation: where a fault goes is the guest's business.
constexpr InstructionInfo Invalid(bool hasModRM = false) {
    InstructionInfo i = Flowing(Flow::INDIRECT);
    i.hasModRM = hasModRM;
    i.translatable = false;
    return i;
}

// The block ends after a port: the device may want an interrupt or the program's end seen.
constexpr InstructionInfo Port(Operand operand) {
    InstructionInfo i = Flowing(Flow::NEXT_ENDS, operand);
    i.port = true;
    return i;
}

constexpr InstructionInfo Prefix() {
    InstructionInfo i;
    i.isPrefix = true;
    return i;
}

constexpr InstructionInfo MemoryOnly(InstructionInfo i) {
    i.memoryOnly = true;
    return i;
}

// ROL, ROR, RCL, RCR, SHL, SHR, SHL again, SAR.
constexpr InstructionInfo Shift(Operand operand, int reg) {
    if (reg < 2) {
        return WithModRM(operand, 0, FLAG_CF | FLAG_OF);
    }
    if (reg < 4) {
        return WithModRM(operand, FLAG_CF, FLAG_CF | FLAG_OF);
    }
    return WithModRM(operand, 0, FLAGS_ARITHMETIC);
}

// TEST, NOT, NEG, MUL, IMUL, DIV, IDIV (a divide error is decided by the operands).
constexpr InstructionInfo Unary(Operand immediate, int reg) {
    switch (reg) {
    case 0:
    case 1:
        return WithModRM(immediate, 0, FLAGS_ARITHMETIC);
    case 3:
        return WithModRM(Operand::NONE, 0, FLAGS_ARITHMETIC);
    case 4:
    case 5:
        return WithModRM(Operand::NONE, 0, FLAGS_ARITHMETIC & ~FLAG_AF);
    default:
        return WithModRM();
    }
}

constexpr InstructionInfo IncDec(bool hasModRM) {
    InstructionInfo i = Plain(Operand::NONE, 0, FLAGS_ARITHMETIC & ~FLAG_CF);
    i.hasModRM = hasModRM;
    return i;
}

constexpr InstructionInfo Make(int op, int reg) {
    if (op < 0x40 && (op & 7) < 6) { // ADD, OR, ADC, SBB, AND, SUB, XOR, CMP
        const int alu = op >> 3;
        const uint16_t reads = alu == 2 || alu == 3 ? FLAG_CF : 0;
        const Operand operand = (op & 7) < 4 ? Operand::NONE
                                : (op & 1)   ? Operand::WORD
                                             : Operand::BYTE;
        InstructionInfo i = Plain(operand, reads, FLAGS_ARITHMETIC);
        i.hasModRM = (op & 7) < 4;
        return i;
    }
    if (op >= 0x40 && op <= 0x4F) {
        return IncDec(false);
    }
    if (op >= 0x70 && op <= 0x7F) {
        return Flowing(Flow::BRANCH, Operand::REL8, CONDITION_FLAGS[(op >> 1) & 7]);
    }
    if (op >= 0x80 && op <= 0x83) {
        const Operand operand = op == 0x81   ? Operand::WORD
                                : op == 0x83 ? Operand::SIGNED_BYTE
                                             : Operand::BYTE;
        return WithModRM(operand, reg == 2 || reg == 3 ? FLAG_CF : 0, FLAGS_ARITHMETIC);
    }
    if (op >= 0xB0 && op <= 0xB7) {
        return Plain(Operand::BYTE);
    }
    if (op >= 0xB8 && op <= 0xBF) {
        return Plain(Operand::WORD);
    }
    if (op >= 0xD8 && op <= 0xDF) { // no coprocessor: the operand bytes are skipped
        return WithModRM();
    }
    switch (op) {
    case 0x0F:
    case 0x63:
    case 0x64:
    case 0x65:
    case 0x66:
    case 0x67:
    case 0xF1:
        return Invalid();
    case 0x26:
    case 0x2E:
    case 0x36:
    case 0x3E:
    case 0xF0:
    case 0xF2:
    case 0xF3:
        return Prefix();
    case 0x27: // DAA, DAS: OF is kept
    case 0x2F:
        return Plain(Operand::NONE, FLAG_CF | FLAG_AF, FLAGS_ARITHMETIC & ~FLAG_OF);
    case 0x37: // AAA, AAS: only CF and AF change
    case 0x3F:
        return Plain(Operand::NONE, FLAG_AF, FLAG_CF | FLAG_AF);
    case 0x62: { // BOUND faults: left to the interpreter
        InstructionInfo i = MemoryOnly(WithModRM());
        i.flow = Flow::NEXT_ENDS;
        i.translatable = false;
        return i;
    }
    case 0x68:
        return Plain(Operand::WORD);
    case 0x6A:
        return Plain(Operand::SIGNED_BYTE);
    case 0x69: // IMUL with an immediate: only CF and OF change
        return WithModRM(Operand::WORD, 0, FLAG_CF | FLAG_OF);
    case 0x6B:
        return WithModRM(Operand::SIGNED_BYTE, 0, FLAG_CF | FLAG_OF);
    case 0x6C: // INS, OUTS
    case 0x6D:
    case 0x6E:
    case 0x6F:
    case 0xEC: // IN, OUT by DX
    case 0xED:
    case 0xEE:
    case 0xEF:
        return Port(Operand::NONE);
    case 0xFA: // CLI, STI
    case 0xFB:
        return Flowing(Flow::NEXT_ENDS);
    case 0x84: // TEST
    case 0x85:
        return WithModRM(Operand::NONE, 0, FLAGS_ARITHMETIC);
    case 0x86:
    case 0x87:
    case 0x88:
    case 0x89:
    case 0x8A:
    case 0x8B:
    case 0x8C:
    case 0x8F:
        return WithModRM();
    case 0x8D: // LEA, LES, LDS of a register have no address: they fault
    case 0xC4:
    case 0xC5:
        return MemoryOnly(WithModRM());
    case 0x8E: {
        InstructionInfo i = WithModRM();
        if ((reg & 3) == 1) {
            i.flow = Flow::NEW_CS;
        }
        return i;
    }
    case 0x9A:
        return Flowing(Flow::FAR_CALL, Operand::FAR);
    case 0x9C: // PUSHF
        return Plain(Operand::NONE, FLAGS_ARITHMETIC);
    case 0x9D: // POPF
        return Flowing(Flow::NEXT_ENDS, Operand::NONE, 0, FLAGS_ARITHMETIC);
    case 0x9E: // SAHF
        return Plain(Operand::NONE, 0, FLAGS_ARITHMETIC & ~FLAG_OF);
    case 0x9F: // LAHF: all but OF
        return Plain(Operand::NONE, FLAGS_ARITHMETIC & ~FLAG_OF);
    case 0xA0:
    case 0xA1:
    case 0xA2:
    case 0xA3:
        return Plain(Operand::WORD);
    case 0xA6: // CMPS, SCAS
    case 0xA7:
    case 0xAE:
    case 0xAF:
        return Plain(Operand::NONE, 0, FLAGS_ARITHMETIC);
    case 0xA8:
        return Plain(Operand::BYTE, 0, FLAGS_ARITHMETIC);
    case 0xA9:
        return Plain(Operand::WORD, 0, FLAGS_ARITHMETIC);
    case 0xC0:
    case 0xC1:
        return Shift(Operand::BYTE, reg);
    case 0xD0:
    case 0xD1:
    case 0xD2:
    case 0xD3:
        return Shift(Operand::NONE, reg);
    case 0xC2:
    case 0xCA:
        return Flowing(Flow::INDIRECT, Operand::WORD);
    case 0xC3:
    case 0xCB:
        return Flowing(Flow::INDIRECT);
    case 0xCF: // IRET
        return Flowing(Flow::INDIRECT, Operand::NONE, 0, FLAGS_ARITHMETIC);
    case 0xC6:
        return WithModRM(Operand::BYTE);
    case 0xC7:
        return WithModRM(Operand::WORD);
    case 0xC8:
        return Plain(Operand::WORD_BYTE);
    case 0xCC: // the flags are pushed
    case 0xCE:
        return Flowing(Flow::INTERRUPT, Operand::NONE, FLAGS_ARITHMETIC);
    case 0xCD:
        return Flowing(Flow::INTERRUPT, Operand::BYTE, FLAGS_ARITHMETIC);
    case 0xD4: // AAM, AAD (AAM 0 is a divide error)
    case 0xD5:
        return Plain(Operand::BYTE, 0, FLAGS_RESULT);
    case 0xD6: // SALC
        return Plain(Operand::NONE, FLAG_CF);
    case 0xE0: // LOOPNZ, LOOPZ
    case 0xE1:
        return Flowing(Flow::BRANCH, Operand::REL8, FLAG_ZF);
    case 0xE2:
    case 0xE3:
        return Flowing(Flow::BRANCH, Operand::REL8);
    case 0xE4: // IN, OUT by an immediate port
    case 0xE5:
    case 0xE6:
    case 0xE7:
        return Port(Operand::BYTE);
    case 0xE8:
        return Flowing(Flow::CALL, Operand::REL16);
    case 0xE9:
        return Flowing(Flow::JUMP, Operand::REL16);
    case 0xEA:
        return Flowing(Flow::FAR_JUMP, Operand::FAR);
    case 0xEB:
        return Flowing(Flow::JUMP, Operand::REL8);
    case 0xF4: { // HLT waits in the run loop
        InstructionInfo i = Flowing(Flow::NEXT_ENDS);
        i.translatable = false;
        return i;
    }
    case 0xF5: // CMC
        return Plain(Operand::NONE, FLAG_CF, FLAG_CF);
    case 0xF8: // CLC, STC
    case 0xF9:
        return Plain(Operand::NONE, 0, FLAG_CF);
    case 0xF6:
        return Unary(Operand::BYTE, reg);
    case 0xF7:
        return Unary(Operand::WORD, reg);
    case 0xFE:
        return reg < 2 ? IncDec(true) : Invalid(true);
    case 0xFF: {
        InstructionInfo i = WithModRM();
        switch (reg) {
        case 0:
        case 1:
            return IncDec(true);
        case 2:
            i.flow = Flow::INDIRECT_CALL;
            return i;
        case 3:
            i.flow = Flow::INDIRECT_CALL;
            return MemoryOnly(i);
        case 4:
            i.flow = Flow::INDIRECT;
            return i;
        case 5:
            i.flow = Flow::INDIRECT;
            return MemoryOnly(i);
        case 6:
            return i;
        default:
            return Invalid(true);
        }
    }
    default: // moves, pushes and pops, exchanges, string moves, flag-free one-byte forms
        return Plain();
    }
}

using Table = std::array<std::array<InstructionInfo, 8>, 256>;

constexpr Table MakeTable() {
    Table table{};
    for (int op = 0; op < 256; op++) {
        for (int reg = 0; reg < 8; reg++) {
            table[op][reg] = Make(op, reg);
        }
    }
    return table;
}

constexpr Table INSTRUCTIONS = MakeTable();

} // namespace

const InstructionInfo& DescribeInstruction(uint8_t opcode, int reg) {
    return INSTRUCTIONS[opcode][reg & 7];
}
