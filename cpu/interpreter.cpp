#include "cpu/interpreter.h"

#include "cpu/alu.h"
#include "cpu/run_loop.h"

namespace {

// A decoded ModR/M byte: a register operand (isReg) or a memory operand at seg:off.
struct ModRM {
    int reg;   // bits 5-3: a register number or a group's operation
    int rm;    // bits 2-0: the register number when isReg
    int isReg; // mod = 3
    uint16_t seg;
    uint16_t off;
};

// Fetches the ModR/M byte and its displacement and works out the operand. The BP-based forms
// default to SS, the others to DS; an override replaces either.
inline ModRM DecodeModRM(CpuState& cpu, int segOverride) {
    ModRM m;
    uint8_t b = FetchCode8(cpu);
    m.reg = (b >> 3) & 7;
    m.rm = b & 7;
    m.isReg = b >= 0xC0;
    m.seg = 0;
    m.off = 0;
    if (m.isReg) {
        return m;
    }
    const int mod = b >> 6;
    uint32_t off;
    int onStack = 0;
    switch (m.rm) {
    case 0:
        off = cpu.BX + cpu.SI;
        break;
    case 1:
        off = cpu.BX + cpu.DI;
        break;
    case 2:
        off = cpu.BP + cpu.SI;
        onStack = 1;
        break;
    case 3:
        off = cpu.BP + cpu.DI;
        onStack = 1;
        break;
    case 4:
        off = cpu.SI;
        break;
    case 5:
        off = cpu.DI;
        break;
    case 6:
        if (mod == 0) {
            off = FetchCode16(cpu);
        } else {
            off = cpu.BP;
            onStack = 1;
        }
        break;
    default:
        off = cpu.BX;
        break;
    }
    if (mod == 1) {
        off += static_cast<uint32_t>(static_cast<int8_t>(FetchCode8(cpu)));
    } else if (mod == 2) {
        off += FetchCode16(cpu);
    }
    m.off = static_cast<uint16_t>(off);
    if (segOverride >= 0) {
        m.seg = SegReg(cpu, segOverride);
    } else {
        m.seg = onStack ? cpu.SS : cpu.DS;
    }
    return m;
}

template <int isWord> inline uint32_t ReadReg(CpuState& cpu, int n) {
    if constexpr (isWord) {
        return Reg16(cpu, n);
    } else {
        return Reg8(cpu, n);
    }
}

template <int isWord> inline void WriteReg(CpuState& cpu, int n, uint32_t v) {
    if constexpr (isWord) {
        Reg16(cpu, n) = static_cast<uint16_t>(v);
    } else {
        Reg8(cpu, n) = static_cast<uint8_t>(v);
    }
}

template <int isWord> inline uint32_t ReadRm(CpuState& cpu, const ModRM& m) {
    if (m.isReg) {
        return ReadReg<isWord>(cpu, m.rm);
    }
    if constexpr (isWord) {
        return MemRead16(m.seg, m.off);
    } else {
        return MemRead8(m.seg, m.off);
    }
}

template <int isWord> inline void WriteRm(CpuState& cpu, const ModRM& m, uint32_t v) {
    if (m.isReg) {
        WriteReg<isWord>(cpu, m.rm, v);
    } else if constexpr (isWord) {
        MemWrite16(m.seg, m.off, static_cast<uint16_t>(v));
    } else {
        MemWrite8(m.seg, m.off, static_cast<uint8_t>(v));
    }
}

template <int isWord> inline uint32_t FetchImmediate(CpuState& cpu) {
    if constexpr (isWord) {
        return FetchCode16(cpu);
    } else {
        return FetchCode8(cpu);
    }
}

inline uint16_t SignExtend8(uint8_t b) {
    return static_cast<uint16_t>(static_cast<int8_t>(b));
}

// Interrupt 6 with the return address at the instruction's first byte (prefixes included).
void RaiseInvalidOpcode(CpuState& cpu) {
    cpu.CS = cpu.startCS;
    cpu.IP = cpu.startIP;
    EnterInterrupt(cpu, 6);
}

// The eight arithmetic operations in their six forms (bits 2-0 of the opcode):
// 0 r/m8,r8  1 r/m16,r16  2 r8,r/m8  3 r16,r/m16  4 AL,imm8  5 AX,imm16.
template <int op, int form> inline void AluForm(CpuState& cpu, int segOverride) {
    constexpr int isWord = form & 1;
    if constexpr (form <= 1) {
        ModRM m = DecodeModRM(cpu, segOverride);
        uint32_t r = Alu(cpu, op, ReadRm<isWord>(cpu, m), ReadReg<isWord>(cpu, m.reg), isWord);
        if constexpr (op != ALU_CMP) {
            WriteRm<isWord>(cpu, m, r);
        }
    } else if constexpr (form <= 3) {
        ModRM m = DecodeModRM(cpu, segOverride);
        uint32_t r = Alu(cpu, op, ReadReg<isWord>(cpu, m.reg), ReadRm<isWord>(cpu, m), isWord);
        if constexpr (op != ALU_CMP) {
            WriteReg<isWord>(cpu, m.reg, r);
        }
    } else {
        uint32_t r = Alu(cpu, op, ReadReg<isWord>(cpu, 0), FetchImmediate<isWord>(cpu), isWord);
        if constexpr (op != ALU_CMP) {
            WriteReg<isWord>(cpu, 0, r);
        }
    }
}

// grp1: the operation comes from the reg field; the immediate follows the displacement.
template <int isWord, int signExtendedByte> inline void AluImmediate(CpuState& cpu, int segOverride) {
    ModRM m = DecodeModRM(cpu, segOverride);
    uint32_t a = ReadRm<isWord>(cpu, m);
    uint32_t b = signExtendedByte ? SignExtend8(FetchCode8(cpu)) : FetchImmediate<isWord>(cpu);
    uint32_t r = Alu(cpu, m.reg, a, b, isWord);
    if (m.reg != ALU_CMP) {
        WriteRm<isWord>(cpu, m, r);
    }
}

// grp2: count 0 = an immediate byte after the displacement, 1 = one, 2 = CL.
template <int isWord, int countSource> inline void ShiftGroup(CpuState& cpu, int segOverride) {
    ModRM m = DecodeModRM(cpu, segOverride);
    uint32_t v = ReadRm<isWord>(cpu, m);
    uint32_t count;
    if constexpr (countSource == 0) {
        count = FetchCode8(cpu);
    } else if constexpr (countSource == 1) {
        count = 1;
    } else {
        count = cpu.CX & 0xFF;
    }
    WriteRm<isWord>(cpu, m, ShiftRotate(cpu, m.reg, v, count, isWord));
}

// grp3: TEST, NOT, NEG, MUL, IMUL, DIV, IDIV.
template <int isWord> inline void UnaryGroup(CpuState& cpu, int segOverride) {
    ModRM m = DecodeModRM(cpu, segOverride);
    uint32_t v = ReadRm<isWord>(cpu, m);
    switch (m.reg) {
    case 0:
    case 1:
        Alu(cpu, ALU_AND, v, FetchImmediate<isWord>(cpu), isWord);
        break;
    case 2:
        WriteRm<isWord>(cpu, m, ~v & (isWord ? 0xFFFF : 0xFF));
        break;
    case 3: // NEG is 0 - v: CF when v is not 0, OF when v is the sign bit
        WriteRm<isWord>(cpu, m, Alu(cpu, ALU_SUB, 0, v, isWord));
        break;
    default:
        MultiplyDivide(cpu, m.reg, v, isWord);
        break;
    }
}

// MOV in its four ModR/M forms: bit 1 of the opcode set = to the register.
template <int isWord, int toRegister> inline void MoveForm(CpuState& cpu, int segOverride) {
    ModRM m = DecodeModRM(cpu, segOverride);
    if constexpr (toRegister) {
        WriteReg<isWord>(cpu, m.reg, ReadRm<isWord>(cpu, m));
    } else {
        WriteRm<isWord>(cpu, m, ReadReg<isWord>(cpu, m.reg));
    }
}

// XCHG r/m, r: the r/m operand is read first, then written with the register.
template <int isWord> inline void ExchangeForm(CpuState& cpu, int segOverride) {
    ModRM m = DecodeModRM(cpu, segOverride);
    uint32_t v = ReadRm<isWord>(cpu, m);
    WriteRm<isWord>(cpu, m, ReadReg<isWord>(cpu, m.reg));
    WriteReg<isWord>(cpu, m.reg, v);
}

inline void JumpShort(CpuState& cpu, int taken) {
    uint16_t rel = SignExtend8(FetchCode8(cpu));
    if (taken) {
        cpu.IP = static_cast<uint16_t>(cpu.IP + rel);
    }
}

inline uint16_t SegmentOrDs(CpuState& cpu, int segOverride) {
    return segOverride >= 0 ? SegReg(cpu, segOverride) : cpu.DS;
}

// Word port reads take the high byte first, from port + 1, then the low byte.
inline uint16_t PortInWord(uint16_t port) {
    uint8_t high = PortIn(static_cast<uint16_t>(port + 1));
    uint8_t low = PortIn(port);
    return static_cast<uint16_t>((high << 8) | low);
}

inline void PortOutWord(uint16_t port, uint16_t value) {
    PortOut(port, static_cast<uint8_t>(value));
    PortOut(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

inline void LoadFlags(CpuState& cpu, uint16_t value) {
    cpu.FLAGS = static_cast<uint16_t>((value & 0x0FD5) | 0x0002);
}

} // namespace

#define ZUB_ALU_CASES(base, op)                                                                    \
    case base + 0:                                                                                 \
        AluForm<op, 0>(cpu, segOverride);                                                          \
        return;                                                                                    \
    case base + 1:                                                                                 \
        AluForm<op, 1>(cpu, segOverride);                                                          \
        return;                                                                                    \
    case base + 2:                                                                                 \
        AluForm<op, 2>(cpu, segOverride);                                                          \
        return;                                                                                    \
    case base + 3:                                                                                 \
        AluForm<op, 3>(cpu, segOverride);                                                          \
        return;                                                                                    \
    case base + 4:                                                                                 \
        AluForm<op, 4>(cpu, segOverride);                                                          \
        return;                                                                                    \
    case base + 5:                                                                                 \
        AluForm<op, 5>(cpu, segOverride);                                                          \
        return;

void InterpretOne(CpuState& cpu) {
    cpu.startCS = cpu.CS;
    cpu.startIP = cpu.IP;
    // Charged before execution, so an instruction that faults has still cost its unit;
    // prefixes loop back below without charging again.
    cpu.cycles += 1;
    int segOverride = SEG_NONE;
    int rep = REP_NONE;

next:
    const uint8_t opcode = FetchCode8(cpu);
    switch (opcode) {
        ZUB_ALU_CASES(0x00, ALU_ADD)
        ZUB_ALU_CASES(0x08, ALU_OR)
        ZUB_ALU_CASES(0x10, ALU_ADC)
        ZUB_ALU_CASES(0x18, ALU_SBB)
        ZUB_ALU_CASES(0x20, ALU_AND)
        ZUB_ALU_CASES(0x28, ALU_SUB)
        ZUB_ALU_CASES(0x30, ALU_XOR)
        ZUB_ALU_CASES(0x38, ALU_CMP)

    case 0x06: // PUSH ES, CS, SS, DS
    case 0x0E:
    case 0x16:
    case 0x1E:
        PushWord(cpu, SegReg(cpu, opcode >> 3));
        return;
    case 0x07: // POP ES, SS, DS
    case 0x17:
    case 0x1F:
        SegReg(cpu, opcode >> 3) = PopWord(cpu);
        return;

    case 0x26: // segment overrides: the last one wins
    case 0x2E:
    case 0x36:
    case 0x3E:
        segOverride = (opcode >> 3) & 3;
        goto next;

    case 0x27:
        DecimalAdjust(cpu, 0);
        return;
    case 0x2F:
        DecimalAdjust(cpu, 1);
        return;
    case 0x37:
        AsciiAdjust(cpu, 0);
        return;
    case 0x3F:
        AsciiAdjust(cpu, 1);
        return;

    case 0x40: // INC r16
    case 0x41:
    case 0x42:
    case 0x43:
    case 0x44:
    case 0x45:
    case 0x46:
    case 0x47: {
        uint16_t& r = Reg16(cpu, opcode & 7);
        r = static_cast<uint16_t>(IncDec(cpu, r, 0, 1));
        return;
    }
    case 0x48: // DEC r16
    case 0x49:
    case 0x4A:
    case 0x4B:
    case 0x4C:
    case 0x4D:
    case 0x4E:
    case 0x4F: {
        uint16_t& r = Reg16(cpu, opcode & 7);
        r = static_cast<uint16_t>(IncDec(cpu, r, 1, 1));
        return;
    }
    case 0x50: // PUSH r16: the value is read before SP moves (PUSH SP pushes the old SP)
    case 0x51:
    case 0x52:
    case 0x53:
    case 0x54:
    case 0x55:
    case 0x56:
    case 0x57:
        PushWord(cpu, Reg16(cpu, opcode & 7));
        return;
    case 0x58: // POP r16: written after SP moves (POP SP keeps the popped value)
    case 0x59:
    case 0x5A:
    case 0x5B:
    case 0x5C:
    case 0x5D:
    case 0x5E:
    case 0x5F: {
        uint16_t v = PopWord(cpu);
        Reg16(cpu, opcode & 7) = v;
        return;
    }

    case 0x60: { // PUSHA
        uint16_t sp = cpu.SP;
        PushWord(cpu, cpu.AX);
        PushWord(cpu, cpu.CX);
        PushWord(cpu, cpu.DX);
        PushWord(cpu, cpu.BX);
        PushWord(cpu, sp);
        PushWord(cpu, cpu.BP);
        PushWord(cpu, cpu.SI);
        PushWord(cpu, cpu.DI);
        return;
    }
    case 0x61: // POPA: the saved SP is skipped
        cpu.DI = PopWord(cpu);
        cpu.SI = PopWord(cpu);
        cpu.BP = PopWord(cpu);
        PopWord(cpu);
        cpu.BX = PopWord(cpu);
        cpu.DX = PopWord(cpu);
        cpu.CX = PopWord(cpu);
        cpu.AX = PopWord(cpu);
        return;
    case 0x62: { // BOUND r16, m16&16
        ModRM m = DecodeModRM(cpu, segOverride);
        if (m.isReg) {
            // No bounds in memory to compare with: treated as an invalid opcode, as the
            // processors that fault on it do.
            RaiseInvalidOpcode(cpu);
            return;
        }
        int16_t index = static_cast<int16_t>(Reg16(cpu, m.reg));
        int16_t lower = static_cast<int16_t>(MemRead16(m.seg, m.off));
        int16_t upper = static_cast<int16_t>(MemRead16(m.seg, static_cast<uint16_t>(m.off + 2)));
        if (index < lower || index > upper) {
            cpu.IP = cpu.startIP;
            EnterInterrupt(cpu, 5);
        }
        return;
    }

    case 0x68: // PUSH imm16
        PushWord(cpu, FetchCode16(cpu));
        return;
    case 0x6A: // PUSH imm8, sign-extended
        PushWord(cpu, SignExtend8(FetchCode8(cpu)));
        return;
    case 0x69: // IMUL r16, r/m16, imm16 / imm8: only CF and OF change
    case 0x6B: {
        ModRM m = DecodeModRM(cpu, segOverride);
        int32_t a = static_cast<int16_t>(ReadRm<1>(cpu, m));
        int32_t b = static_cast<int16_t>(opcode == 0x69 ? FetchCode16(cpu)
                                                        : SignExtend8(FetchCode8(cpu)));
        int32_t p = a * b;
        Reg16(cpu, m.reg) = static_cast<uint16_t>(p);
        cpu.FLAGS &= ~(FLAG_CF | FLAG_OF);
        if (p != static_cast<int16_t>(p)) {
            cpu.FLAGS |= FLAG_CF | FLAG_OF;
        }
        return;
    }
    case 0x6C: // INS, OUTS
    case 0x6D:
    case 0x6E:
    case 0x6F:
        StringOp(cpu, opcode, segOverride, rep);
        return;

    case 0x70: // Jcc rel8
    case 0x71:
    case 0x72:
    case 0x73:
    case 0x74:
    case 0x75:
    case 0x76:
    case 0x77:
    case 0x78:
    case 0x79:
    case 0x7A:
    case 0x7B:
    case 0x7C:
    case 0x7D:
    case 0x7E:
    case 0x7F:
        JumpShort(cpu, TestCondition(cpu, opcode & 0x0F));
        return;

    case 0x80: // grp1 r/m8, imm8 (82h is the same instruction)
    case 0x82:
        AluImmediate<0, 0>(cpu, segOverride);
        return;
    case 0x81:
        AluImmediate<1, 0>(cpu, segOverride);
        return;
    case 0x83:
        AluImmediate<1, 1>(cpu, segOverride);
        return;
    case 0x84: { // TEST r/m, r
        ModRM m = DecodeModRM(cpu, segOverride);
        Alu(cpu, ALU_AND, ReadRm<0>(cpu, m), ReadReg<0>(cpu, m.reg), 0);
        return;
    }
    case 0x85: {
        ModRM m = DecodeModRM(cpu, segOverride);
        Alu(cpu, ALU_AND, ReadRm<1>(cpu, m), ReadReg<1>(cpu, m.reg), 1);
        return;
    }
    case 0x86:
        ExchangeForm<0>(cpu, segOverride);
        return;
    case 0x87:
        ExchangeForm<1>(cpu, segOverride);
        return;
    case 0x88:
        MoveForm<0, 0>(cpu, segOverride);
        return;
    case 0x89:
        MoveForm<1, 0>(cpu, segOverride);
        return;
    case 0x8A:
        MoveForm<0, 1>(cpu, segOverride);
        return;
    case 0x8B:
        MoveForm<1, 1>(cpu, segOverride);
        return;
    case 0x8C: { // MOV r/m16, Sreg
        ModRM m = DecodeModRM(cpu, segOverride);
        WriteRm<1>(cpu, m, SegReg(cpu, m.reg & 3));
        return;
    }
    case 0x8D: { // LEA r16, m
        ModRM m = DecodeModRM(cpu, segOverride);
        if (m.isReg) {
            RaiseInvalidOpcode(cpu); // a register has no address
            return;
        }
        Reg16(cpu, m.reg) = m.off;
        return;
    }
    case 0x8E: { // MOV Sreg, r/m16; loading CS takes effect at the next instruction
        ModRM m = DecodeModRM(cpu, segOverride);
        SegReg(cpu, m.reg & 3) = static_cast<uint16_t>(ReadRm<1>(cpu, m));
        return;
    }
    case 0x8F: { // POP r/m16: the word is popped before the address is worked out
        uint16_t v = PopWord(cpu);
        ModRM m = DecodeModRM(cpu, segOverride);
        WriteRm<1>(cpu, m, v);
        return;
    }

    case 0x90: // NOP
    case 0x9B: // WAIT: there is no coprocessor to wait for
        return;
    case 0x91: // XCHG AX, r16
    case 0x92:
    case 0x93:
    case 0x94:
    case 0x95:
    case 0x96:
    case 0x97: {
        uint16_t& r = Reg16(cpu, opcode & 7);
        uint16_t v = r;
        r = cpu.AX;
        cpu.AX = v;
        return;
    }
    case 0x98: // CBW
        cpu.AX = SignExtend8(static_cast<uint8_t>(cpu.AX));
        return;
    case 0x99: // CWD
        cpu.DX = (cpu.AX & 0x8000) ? 0xFFFF : 0x0000;
        return;
    case 0x9A: { // CALL far ptr16:16
        uint16_t off = FetchCode16(cpu);
        uint16_t seg = FetchCode16(cpu);
        PushWord(cpu, cpu.CS);
        PushWord(cpu, cpu.IP);
        cpu.CS = seg;
        cpu.IP = off;
        return;
    }
    case 0x9C: // PUSHF
        PushWord(cpu, static_cast<uint16_t>((cpu.FLAGS & 0x0FD5) | 0x0002));
        return;
    case 0x9D: // POPF
        LoadFlags(cpu, PopWord(cpu));
        cpu.irqCheck = 1;
        return;
    case 0x9E: // SAHF
        cpu.FLAGS = static_cast<uint16_t>((cpu.FLAGS & 0xFF02) | ((cpu.AX >> 8) & 0xD5) | 0x0002);
        return;
    case 0x9F: // LAHF
        Reg8(cpu, 4) = static_cast<uint8_t>(cpu.FLAGS | 0x02);
        return;

    case 0xA0: // MOV AL, [moffs16]
        Reg8(cpu, 0) = MemRead8(SegmentOrDs(cpu, segOverride), FetchCode16(cpu));
        return;
    case 0xA1: // MOV AX, [moffs16]
        cpu.AX = MemRead16(SegmentOrDs(cpu, segOverride), FetchCode16(cpu));
        return;
    case 0xA2: // MOV [moffs16], AL
        MemWrite8(SegmentOrDs(cpu, segOverride), FetchCode16(cpu), static_cast<uint8_t>(cpu.AX));
        return;
    case 0xA3: // MOV [moffs16], AX
        MemWrite16(SegmentOrDs(cpu, segOverride), FetchCode16(cpu), cpu.AX);
        return;
    case 0xA4: // MOVS, CMPS, STOS, LODS, SCAS
    case 0xA5:
    case 0xA6:
    case 0xA7:
    case 0xAA:
    case 0xAB:
    case 0xAC:
    case 0xAD:
    case 0xAE:
    case 0xAF:
        StringOp(cpu, opcode, segOverride, rep);
        return;
    case 0xA8: // TEST AL, imm8
        Alu(cpu, ALU_AND, cpu.AX & 0xFFu, FetchCode8(cpu), 0);
        return;
    case 0xA9: // TEST AX, imm16
        Alu(cpu, ALU_AND, cpu.AX, FetchCode16(cpu), 1);
        return;

    case 0xB0: // MOV r8, imm8
    case 0xB1:
    case 0xB2:
    case 0xB3:
    case 0xB4:
    case 0xB5:
    case 0xB6:
    case 0xB7:
        Reg8(cpu, opcode & 7) = FetchCode8(cpu);
        return;
    case 0xB8: // MOV r16, imm16
    case 0xB9:
    case 0xBA:
    case 0xBB:
    case 0xBC:
    case 0xBD:
    case 0xBE:
    case 0xBF:
        Reg16(cpu, opcode & 7) = FetchCode16(cpu);
        return;

    case 0xC0: // grp2 r/m, imm8
        ShiftGroup<0, 0>(cpu, segOverride);
        return;
    case 0xC1:
        ShiftGroup<1, 0>(cpu, segOverride);
        return;
    case 0xC2: { // RET imm16
        uint16_t release = FetchCode16(cpu);
        cpu.IP = PopWord(cpu);
        cpu.SP = static_cast<uint16_t>(cpu.SP + release);
        return;
    }
    case 0xC3: // RET
        cpu.IP = PopWord(cpu);
        return;
    case 0xC4: // LES, LDS r16, m16:16
    case 0xC5: {
        ModRM m = DecodeModRM(cpu, segOverride);
        if (m.isReg) {
            RaiseInvalidOpcode(cpu); // no far pointer in a register
            return;
        }
        uint16_t off = MemRead16(m.seg, m.off);
        uint16_t seg = MemRead16(m.seg, static_cast<uint16_t>(m.off + 2));
        Reg16(cpu, m.reg) = off;
        SegReg(cpu, opcode == 0xC4 ? 0 : 3) = seg;
        return;
    }
    case 0xC6: { // MOV r/m8, imm8 (the reg field is ignored)
        ModRM m = DecodeModRM(cpu, segOverride);
        WriteRm<0>(cpu, m, FetchCode8(cpu));
        return;
    }
    case 0xC7: {
        ModRM m = DecodeModRM(cpu, segOverride);
        WriteRm<1>(cpu, m, FetchCode16(cpu));
        return;
    }
    case 0xC8: { // ENTER imm16, imm8
        uint16_t size = FetchCode16(cpu);
        int level = FetchCode8(cpu) & 0x1F;
        PushWord(cpu, cpu.BP);
        uint16_t frame = cpu.SP;
        if (level > 0) {
            for (int i = 1; i < level; i++) {
                cpu.BP = static_cast<uint16_t>(cpu.BP - 2);
                PushWord(cpu, MemRead16(cpu.SS, cpu.BP));
            }
            PushWord(cpu, frame);
        }
        cpu.SP = static_cast<uint16_t>(cpu.SP - size);
        cpu.BP = frame;
        return;
    }
    case 0xC9: // LEAVE
        cpu.SP = cpu.BP;
        cpu.BP = PopWord(cpu);
        return;
    case 0xCA: { // RETF imm16
        uint16_t release = FetchCode16(cpu);
        cpu.IP = PopWord(cpu);
        cpu.CS = PopWord(cpu);
        cpu.SP = static_cast<uint16_t>(cpu.SP + release);
        return;
    }
    case 0xCB: // RETF
        cpu.IP = PopWord(cpu);
        cpu.CS = PopWord(cpu);
        return;
    case 0xCC: // INT 3
        EnterInterrupt(cpu, 3);
        return;
    case 0xCD: // INT imm8
        EnterInterrupt(cpu, FetchCode8(cpu));
        return;
    case 0xCE: // INTO
        if (cpu.FLAGS & FLAG_OF) {
            EnterInterrupt(cpu, 4);
        }
        return;
    case 0xCF: { // IRET
        cpu.IP = PopWord(cpu);
        cpu.CS = PopWord(cpu);
        uint16_t v = PopWord(cpu);
        LoadFlags(cpu, v);
        if (v & FLAG_IF) {
            cpu.irqCheck = 1;
        }
        return;
    }

    case 0xD0: // grp2 r/m, 1
        ShiftGroup<0, 1>(cpu, segOverride);
        return;
    case 0xD1:
        ShiftGroup<1, 1>(cpu, segOverride);
        return;
    case 0xD2: // grp2 r/m, CL
        ShiftGroup<0, 2>(cpu, segOverride);
        return;
    case 0xD3:
        ShiftGroup<1, 2>(cpu, segOverride);
        return;
    case 0xD4: { // AAM imm8
        uint8_t base = FetchCode8(cpu);
        if (base == 0) {
            EnterInterrupt(cpu, 0); // returns after the AAM, unlike the divide instructions
            return;
        }
        uint8_t al = static_cast<uint8_t>(cpu.AX);
        cpu.AX = static_cast<uint16_t>(((al / base) << 8) | (al % base));
        SetResultFlags(cpu, cpu.AX & 0xFF, 0);
        return;
    }
    case 0xD5: { // AAD imm8
        uint8_t base = FetchCode8(cpu);
        uint8_t al = static_cast<uint8_t>((cpu.AX >> 8) * base + (cpu.AX & 0xFF));
        cpu.AX = al;
        SetResultFlags(cpu, al, 0);
        return;
    }
    case 0xD6: // SALC
        Reg8(cpu, 0) = (cpu.FLAGS & FLAG_CF) ? 0xFF : 0x00;
        return;
    case 0xD7: // XLAT
        Reg8(cpu, 0) = MemRead8(SegmentOrDs(cpu, segOverride),
                                static_cast<uint16_t>(cpu.BX + (cpu.AX & 0xFF)));
        return;
    case 0xD8: // ESC: no coprocessor; the operand bytes are skipped
    case 0xD9:
    case 0xDA:
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF:
        DecodeModRM(cpu, segOverride);
        return;

    case 0xE0: // LOOPNZ
        cpu.CX = static_cast<uint16_t>(cpu.CX - 1);
        JumpShort(cpu, cpu.CX != 0 && !(cpu.FLAGS & FLAG_ZF));
        return;
    case 0xE1: // LOOPZ
        cpu.CX = static_cast<uint16_t>(cpu.CX - 1);
        JumpShort(cpu, cpu.CX != 0 && (cpu.FLAGS & FLAG_ZF));
        return;
    case 0xE2: // LOOP
        cpu.CX = static_cast<uint16_t>(cpu.CX - 1);
        JumpShort(cpu, cpu.CX != 0);
        return;
    case 0xE3: // JCXZ
        JumpShort(cpu, cpu.CX == 0);
        return;
    case 0xE4: // IN AL, imm8
        Reg8(cpu, 0) = PortIn(FetchCode8(cpu));
        return;
    case 0xE5: // IN AX, imm8: imm8 + 1 is not wrapped to 8 bits
        cpu.AX = PortInWord(FetchCode8(cpu));
        return;
    case 0xE6: // OUT imm8, AL
        PortOut(FetchCode8(cpu), static_cast<uint8_t>(cpu.AX));
        return;
    case 0xE7: // OUT imm8, AX
        PortOutWord(FetchCode8(cpu), cpu.AX);
        return;
    case 0xE8: { // CALL rel16
        uint16_t rel = FetchCode16(cpu);
        PushWord(cpu, cpu.IP);
        cpu.IP = static_cast<uint16_t>(cpu.IP + rel);
        return;
    }
    case 0xE9: { // JMP rel16
        uint16_t rel = FetchCode16(cpu);
        cpu.IP = static_cast<uint16_t>(cpu.IP + rel);
        return;
    }
    case 0xEA: { // JMP far ptr16:16
        uint16_t off = FetchCode16(cpu);
        uint16_t seg = FetchCode16(cpu);
        cpu.CS = seg;
        cpu.IP = off;
        return;
    }
    case 0xEB: // JMP rel8
        JumpShort(cpu, 1);
        return;
    case 0xEC: // IN AL, DX
        Reg8(cpu, 0) = PortIn(cpu.DX);
        return;
    case 0xED: // IN AX, DX
        cpu.AX = PortInWord(cpu.DX);
        return;
    case 0xEE: // OUT DX, AL
        PortOut(cpu.DX, static_cast<uint8_t>(cpu.AX));
        return;
    case 0xEF: // OUT DX, AX
        PortOutWord(cpu.DX, cpu.AX);
        return;

    case 0xF0: // LOCK: nothing to lock
        goto next;
    case 0xF1: // host trap F1 nn, only in the ROM stubs' segment
        if (cpu.CS != 0xF000) {
            RaiseInvalidOpcode(cpu);
            return;
        }
        HostTrap(cpu, FetchCode8(cpu));
        return;
    case 0xF2: // REPNE, REP/REPE: the last one wins
    case 0xF3:
        rep = opcode;
        goto next;
    case 0xF4: // HLT: the run loop waits for an interrupt
        cpu.halted = 1;
        return;
    case 0xF5: // CMC
        cpu.FLAGS ^= FLAG_CF;
        return;
    case 0xF6:
        UnaryGroup<0>(cpu, segOverride);
        return;
    case 0xF7:
        UnaryGroup<1>(cpu, segOverride);
        return;
    case 0xF8: // CLC
        cpu.FLAGS &= ~FLAG_CF;
        return;
    case 0xF9: // STC
        cpu.FLAGS |= FLAG_CF;
        return;
    case 0xFA: // CLI
        cpu.FLAGS &= ~FLAG_IF;
        return;
    case 0xFB: // STI: a pending request is taken before the next instruction
        cpu.FLAGS |= FLAG_IF;
        cpu.irqCheck = 1;
        return;
    case 0xFC: // CLD
        cpu.FLAGS &= ~FLAG_DF;
        return;
    case 0xFD: // STD
        cpu.FLAGS |= FLAG_DF;
        return;
    case 0xFE: { // grp4: INC, DEC r/m8
        ModRM m = DecodeModRM(cpu, segOverride);
        if (m.reg > 1) {
            RaiseInvalidOpcode(cpu);
            return;
        }
        WriteRm<0>(cpu, m, IncDec(cpu, ReadRm<0>(cpu, m), m.reg, 0));
        return;
    }
    case 0xFF: { // grp5
        ModRM m = DecodeModRM(cpu, segOverride);
        switch (m.reg) {
        case 0: // INC, DEC r/m16
        case 1:
            WriteRm<1>(cpu, m, IncDec(cpu, ReadRm<1>(cpu, m), m.reg, 1));
            return;
        case 2: { // CALL r/m16
            uint16_t target = static_cast<uint16_t>(ReadRm<1>(cpu, m));
            PushWord(cpu, cpu.IP);
            cpu.IP = target;
            return;
        }
        case 3:   // CALL m16:16
        case 5: { // JMP m16:16
            if (m.isReg) {
                RaiseInvalidOpcode(cpu); // no far pointer in a register
                return;
            }
            uint16_t off = MemRead16(m.seg, m.off);
            uint16_t seg = MemRead16(m.seg, static_cast<uint16_t>(m.off + 2));
            if (m.reg == 3) {
                PushWord(cpu, cpu.CS);
                PushWord(cpu, cpu.IP);
            }
            cpu.CS = seg;
            cpu.IP = off;
            return;
        }
        case 4: // JMP r/m16
            cpu.IP = static_cast<uint16_t>(ReadRm<1>(cpu, m));
            return;
        case 6: // PUSH r/m16: read before SP moves
            PushWord(cpu, static_cast<uint16_t>(ReadRm<1>(cpu, m)));
            return;
        default:
            RaiseInvalidOpcode(cpu);
            return;
        }
    }

    default: // 0Fh, 63h-67h: no such instruction here
        RaiseInvalidOpcode(cpu);
        return;
    }
}
