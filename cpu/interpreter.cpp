#include "cpu/interpreter.h"

#include "cpu/alu.h"
#include "cpu/machine_bus.h"

namespace {

// The bytes of the instructions being run, with CS:IP held in locals. While an instruction
// runs, ip is where its next byte is; CpuState's IP is written back only where something
// outside the instruction may look at it (see Dispatch). With isDirect the code segment is read
// straight from the array (see DirectCode), else byte by byte through MemRead8.
template <bool isDirect> struct Code {
    const uint8_t* direct;
    uint16_t cs;
    uint16_t ip;

    ZUB_ALWAYS_INLINE uint8_t Fetch8() {
        uint8_t b;
        if constexpr (isDirect) {
            b = direct[ip];
        } else {
            b = MemRead8(cs, ip);
        }
        ip = static_cast<uint16_t>(ip + 1);
        return b;
    }

    ZUB_ALWAYS_INLINE uint16_t Fetch16() {
        uint8_t low = Fetch8();
        return static_cast<uint16_t>(low | (Fetch8() << 8));
    }
};

// Code segments that lie wholly outside the VGA window are read straight from the array (their
// bytes route there anyway); one that overlaps the window goes through MemRead8 byte by byte.
ZUB_ALWAYS_INLINE const uint8_t* DirectCode(uint16_t cs) {
    uint32_t base = static_cast<uint32_t>(cs) * 16;
    bool clear = base + 0xFFFF < VGA_WINDOW_BASE || base >= VGA_WINDOW_BASE + VGA_WINDOW_BYTES;
    return clear ? GuestMemory + base : nullptr;
}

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
ZUB_ALWAYS_INLINE ModRM DecodeModRM(CpuState& cpu, auto& code, int segOverride) {
    ModRM m;
    uint8_t b = code.Fetch8();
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
            off = code.Fetch16();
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
        off += static_cast<uint32_t>(static_cast<int8_t>(code.Fetch8()));
    } else if (mod == 2) {
        off += code.Fetch16();
    }
    m.off = static_cast<uint16_t>(off);
    if (segOverride >= 0) {
        m.seg = SegReg(cpu, segOverride);
    } else {
        m.seg = onStack ? cpu.SS : cpu.DS;
    }
    return m;
}

template <int isWord> ZUB_ALWAYS_INLINE uint32_t ReadReg(CpuState& cpu, int n) {
    if constexpr (isWord) {
        return Reg16(cpu, n);
    } else {
        return Reg8(cpu, n);
    }
}

template <int isWord> ZUB_ALWAYS_INLINE void WriteReg(CpuState& cpu, int n, uint32_t v) {
    if constexpr (isWord) {
        Reg16(cpu, n) = static_cast<uint16_t>(v);
    } else {
        Reg8(cpu, n) = static_cast<uint8_t>(v);
    }
}

template <int isWord> ZUB_ALWAYS_INLINE uint32_t ReadRm(CpuState& cpu, const ModRM& m) {
    if (m.isReg) {
        return ReadReg<isWord>(cpu, m.rm);
    }
    if constexpr (isWord) {
        return MemRead16(m.seg, m.off);
    } else {
        return MemRead8(m.seg, m.off);
    }
}

template <int isWord> ZUB_ALWAYS_INLINE void WriteRm(CpuState& cpu, const ModRM& m, uint32_t v) {
    if (m.isReg) {
        WriteReg<isWord>(cpu, m.rm, v);
    } else if constexpr (isWord) {
        MemWrite16(m.seg, m.off, static_cast<uint16_t>(v));
    } else {
        MemWrite8(m.seg, m.off, static_cast<uint8_t>(v));
    }
}

// ReadRm and WriteRm for an operand whose kind the caller has already tested, so that the
// register and the memory forms of an instruction each get their own straight-line code.
template <int isWord, bool isRegister>
ZUB_ALWAYS_INLINE uint32_t ReadRmAs(CpuState& cpu, const ModRM& m) {
    if constexpr (isRegister) {
        return ReadReg<isWord>(cpu, m.rm);
    } else if constexpr (isWord) {
        return MemRead16(m.seg, m.off);
    } else {
        return MemRead8(m.seg, m.off);
    }
}

template <int isWord, bool isRegister>
ZUB_ALWAYS_INLINE void WriteRmAs(CpuState& cpu, const ModRM& m, uint32_t v) {
    if constexpr (isRegister) {
        WriteReg<isWord>(cpu, m.rm, v);
    } else if constexpr (isWord) {
        MemWrite16(m.seg, m.off, static_cast<uint16_t>(v));
    } else {
        MemWrite8(m.seg, m.off, static_cast<uint8_t>(v));
    }
}

template <int isWord> ZUB_ALWAYS_INLINE uint32_t FetchImmediate(auto& code) {
    if constexpr (isWord) {
        return code.Fetch16();
    } else {
        return code.Fetch8();
    }
}

ZUB_ALWAYS_INLINE uint16_t SignExtend8(uint8_t b) {
    return static_cast<uint16_t>(static_cast<int8_t>(b));
}

// Interrupt 6 with the return address at the instruction's first byte (prefixes included).
void RaiseInvalidOpcode(CpuState& cpu) {
    cpu.CS = cpu.startCS;
    cpu.IP = cpu.startIP;
    EnterInterrupt(cpu, 6);
}

// For an instruction that ends the back-to-back run at CS:IP as the instruction left them:
// writes IP back and returns 1 (see Dispatch).
ZUB_ALWAYS_INLINE int EndRun(CpuState& cpu, const auto& code) {
    cpu.IP = code.ip;
    return 1;
}

// The eight arithmetic operations in their six forms (bits 2-0 of the opcode):
// 0 r/m8,r8  1 r/m16,r16  2 r8,r/m8  3 r16,r/m16  4 AL,imm8  5 AX,imm16.
template <int op, int form, bool isRegister>
ZUB_ALWAYS_INLINE void AluModRMForm(CpuState& cpu, const ModRM& m) {
    constexpr int isWord = form & 1;
    if constexpr (form <= 1) {
        uint32_t r =
            Alu(cpu, op, ReadRmAs<isWord, isRegister>(cpu, m), ReadReg<isWord>(cpu, m.reg), isWord);
        if constexpr (op != ALU_CMP) {
            WriteRmAs<isWord, isRegister>(cpu, m, r);
        }
    } else {
        uint32_t r =
            Alu(cpu, op, ReadReg<isWord>(cpu, m.reg), ReadRmAs<isWord, isRegister>(cpu, m), isWord);
        if constexpr (op != ALU_CMP) {
            WriteReg<isWord>(cpu, m.reg, r);
        }
    }
}

template <int op, int form>
ZUB_ALWAYS_INLINE void AluForm(CpuState& cpu, auto& code, int segOverride) {
    constexpr int isWord = form & 1;
    if constexpr (form <= 3) {
        ModRM m = DecodeModRM(cpu, code, segOverride);
        if (m.isReg) {
            AluModRMForm<op, form, true>(cpu, m);
        } else {
            AluModRMForm<op, form, false>(cpu, m);
        }
    } else {
        uint32_t r = Alu(cpu, op, ReadReg<isWord>(cpu, 0), FetchImmediate<isWord>(code), isWord);
        if constexpr (op != ALU_CMP) {
            WriteReg<isWord>(cpu, 0, r);
        }
    }
}

// grp1: the operation comes from the reg field; the immediate follows the displacement.
template <int isWord, int signExtendedByte>
ZUB_ALWAYS_INLINE void AluImmediate(CpuState& cpu, auto& code, int segOverride) {
    ModRM m = DecodeModRM(cpu, code, segOverride);
    uint32_t a = ReadRm<isWord>(cpu, m);
    uint32_t b = signExtendedByte ? SignExtend8(code.Fetch8()) : FetchImmediate<isWord>(code);
    uint32_t r = Alu(cpu, m.reg, a, b, isWord);
    if (m.reg != ALU_CMP) {
        WriteRm<isWord>(cpu, m, r);
    }
}

// grp2: count 0 = an immediate byte after the displacement, 1 = one, 2 = CL.
template <int isWord, int countSource>
ZUB_ALWAYS_INLINE void ShiftGroup(CpuState& cpu, auto& code, int segOverride) {
    ModRM m = DecodeModRM(cpu, code, segOverride);
    uint32_t v = ReadRm<isWord>(cpu, m);
    uint32_t count;
    if constexpr (countSource == 0) {
        count = code.Fetch8();
    } else if constexpr (countSource == 1) {
        count = 1;
    } else {
        count = cpu.CX & 0xFF;
    }
    WriteRm<isWord>(cpu, m, ShiftRotate(cpu, m.reg, v, count, isWord));
}

// grp3: TEST, NOT, NEG, MUL, IMUL, DIV, IDIV. Returns 1 for the divisions, which may enter the
// divide error's handler in another code segment.
template <int isWord> ZUB_ALWAYS_INLINE int UnaryGroup(CpuState& cpu, auto& code, int segOverride) {
    ModRM m = DecodeModRM(cpu, code, segOverride);
    uint32_t v = ReadRm<isWord>(cpu, m);
    switch (m.reg) {
    case 0:
    case 1:
        Alu(cpu, ALU_AND, v, FetchImmediate<isWord>(code), isWord);
        break;
    case 2:
        WriteRm<isWord>(cpu, m, ~v & (isWord ? 0xFFFF : 0xFF));
        break;
    case 3: // NEG is 0 - v: CF when v is not 0, OF when v is the sign bit
        WriteRm<isWord>(cpu, m, Alu(cpu, ALU_SUB, 0, v, isWord));
        break;
    case 4:
    case 5:
        MultiplyDivide(cpu, m.reg, v, isWord);
        break;
    default: // DIV, IDIV may enter the divide error's handler
        cpu.IP = code.ip;
        MultiplyDivide(cpu, m.reg, v, isWord);
        return 1;
    }
    return 0;
}

// MOV in its four ModR/M forms: bit 1 of the opcode set = to the register.
template <int isWord, int toRegister, bool isRegister>
ZUB_ALWAYS_INLINE void MoveModRMForm(CpuState& cpu, const ModRM& m) {
    if constexpr (toRegister) {
        WriteReg<isWord>(cpu, m.reg, ReadRmAs<isWord, isRegister>(cpu, m));
    } else {
        WriteRmAs<isWord, isRegister>(cpu, m, ReadReg<isWord>(cpu, m.reg));
    }
}

template <int isWord, int toRegister>
ZUB_ALWAYS_INLINE void MoveForm(CpuState& cpu, auto& code, int segOverride) {
    ModRM m = DecodeModRM(cpu, code, segOverride);
    if (m.isReg) {
        MoveModRMForm<isWord, toRegister, true>(cpu, m);
    } else {
        MoveModRMForm<isWord, toRegister, false>(cpu, m);
    }
}

// XCHG r/m, r: the r/m operand is read first, then written with the register.
template <int isWord>
ZUB_ALWAYS_INLINE void ExchangeForm(CpuState& cpu, auto& code, int segOverride) {
    ModRM m = DecodeModRM(cpu, code, segOverride);
    uint32_t v = ReadRm<isWord>(cpu, m);
    WriteRm<isWord>(cpu, m, ReadReg<isWord>(cpu, m.reg));
    WriteReg<isWord>(cpu, m.reg, v);
}

ZUB_ALWAYS_INLINE void JumpShort(auto& code, int taken) {
    uint16_t rel = SignExtend8(code.Fetch8());
    if (taken) {
        code.ip = static_cast<uint16_t>(code.ip + rel);
    }
}

ZUB_ALWAYS_INLINE uint16_t SegmentOrDs(CpuState& cpu, int segOverride) {
    return segOverride >= 0 ? SegReg(cpu, segOverride) : cpu.DS;
}

ZUB_ALWAYS_INLINE void LoadFlags(CpuState& cpu, uint16_t value) {
    cpu.FLAGS = static_cast<uint16_t>((value & 0x0FD5) | 0x0002);
}

} // namespace

#define ZUB_ALU_CASES(base, op)                                                                    \
    case base + 0:                                                                                 \
        AluForm<op, 0>(cpu, code, segOverride);                                                    \
        return 0;                                                                                  \
    case base + 1:                                                                                 \
        AluForm<op, 1>(cpu, code, segOverride);                                                    \
        return 0;                                                                                  \
    case base + 2:                                                                                 \
        AluForm<op, 2>(cpu, code, segOverride);                                                    \
        return 0;                                                                                  \
    case base + 3:                                                                                 \
        AluForm<op, 3>(cpu, code, segOverride);                                                    \
        return 0;                                                                                  \
    case base + 4:                                                                                 \
        AluForm<op, 4>(cpu, code, segOverride);                                                    \
        return 0;                                                                                  \
    case base + 5:                                                                                 \
        AluForm<op, 5>(cpu, code, segOverride);                                                    \
        return 0;

namespace {

template <bool isDirect>
ZUB_NOINLINE int DispatchRepeated(CpuState& cpu, Code<isDirect> code, int segOverride, int rep);

// The hand-over at a repeat prefix. The code position goes by value and comes back through IP,
// so that the caller's copy can stay in registers.
template <bool isDirect>
ZUB_ALWAYS_INLINE int HandOverAtRepeat(CpuState& cpu, Code<isDirect>& code, int segOverride,
                                       int rep) {
    int result = DispatchRepeated(cpu, code, segOverride, rep);
    code.ip = cpu.IP;
    return result;
}

// The one instruction switch, from the byte at code.ip on. Its first instantiation
// (isRepeated false) runs the instructions without a repeat prefix, for which the repeat is a
// constant; at a repeat prefix it hands over to the second, which takes it as a variable and
// reads any further prefixes. Segment overrides and LOCK are read by both.
//
// Returns 0 when the next instruction is at CS:code.ip; IP in CpuState is then not written.
// Returns 1 after the instructions that can set halted, stopRequested or irqCheck (HLT, STI,
// POPF, IRET, the host trap and every port access, through which devices raise requests and
// the program ends) or load CS (far jumps, calls and returns, interrupts, faults, MOV CS), with
// CS:IP in CpuState where the processor goes next. So the back-to-back loop keeps IP in a
// register and looks at those flags and at the code segment only when they may have changed;
// an instruction that calls out to anything that may read IP (interrupt entry, the host trap)
// writes it back first.
template <bool isDirect, bool isRepeated>
ZUB_ALWAYS_INLINE int Dispatch(CpuState& cpu, Code<isDirect>& code, int segOverride, int rep) {
next:
    const uint8_t opcode = code.Fetch8();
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
        return 0;
    case 0x07: // POP ES, SS, DS
    case 0x17:
    case 0x1F:
        SegReg(cpu, opcode >> 3) = PopWord(cpu);
        return 0;

    case 0x26: // segment overrides: the last one wins
    case 0x2E:
    case 0x36:
    case 0x3E:
        segOverride = (opcode >> 3) & 3;
        goto next;

    case 0x27:
        DecimalAdjust(cpu, 0);
        return 0;
    case 0x2F:
        DecimalAdjust(cpu, 1);
        return 0;
    case 0x37:
        AsciiAdjust(cpu, 0);
        return 0;
    case 0x3F:
        AsciiAdjust(cpu, 1);
        return 0;

        // INC, DEC r16: one case each, so that the register is a constant offset.
#define ZUB_INC_DEC_CASE(opcodeValue)                                                              \
    case opcodeValue: {                                                                            \
        uint16_t& r = Reg16(cpu, (opcodeValue)&7);                                                 \
        r = static_cast<uint16_t>(IncDec(cpu, r, ((opcodeValue) >> 3) & 1, 1));                    \
        return 0;                                                                                  \
    }
        ZUB_INC_DEC_CASE(0x40)
        ZUB_INC_DEC_CASE(0x41)
        ZUB_INC_DEC_CASE(0x42)
        ZUB_INC_DEC_CASE(0x43)
        ZUB_INC_DEC_CASE(0x44)
        ZUB_INC_DEC_CASE(0x45)
        ZUB_INC_DEC_CASE(0x46)
        ZUB_INC_DEC_CASE(0x47)
        ZUB_INC_DEC_CASE(0x48)
        ZUB_INC_DEC_CASE(0x49)
        ZUB_INC_DEC_CASE(0x4A)
        ZUB_INC_DEC_CASE(0x4B)
        ZUB_INC_DEC_CASE(0x4C)
        ZUB_INC_DEC_CASE(0x4D)
        ZUB_INC_DEC_CASE(0x4E)
        ZUB_INC_DEC_CASE(0x4F)
#undef ZUB_INC_DEC_CASE

    case 0x50: // PUSH r16: the value is read before SP moves (PUSH SP pushes the old SP)
    case 0x51:
    case 0x52:
    case 0x53:
    case 0x54:
    case 0x55:
    case 0x56:
    case 0x57:
        PushWord(cpu, Reg16(cpu, opcode & 7));
        return 0;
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
        return 0;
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
        return 0;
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
        return 0;
    case 0x62: { // BOUND r16, m16&16
        ModRM m = DecodeModRM(cpu, code, segOverride);
        if (m.isReg) {
            // No bounds in memory to compare with: treated as an invalid opcode, as the
            // processors that fault on it do.
            RaiseInvalidOpcode(cpu);
            return 1;
        }
        int16_t index = static_cast<int16_t>(Reg16(cpu, m.reg));
        int16_t lower = static_cast<int16_t>(MemRead16(m.seg, m.off));
        int16_t upper = static_cast<int16_t>(MemRead16(m.seg, static_cast<uint16_t>(m.off + 2)));
        if (index < lower || index > upper) {
            cpu.IP = cpu.startIP;
            EnterInterrupt(cpu, 5);
            return 1;
        }
        return 0;
    }

    case 0x68: // PUSH imm16
        PushWord(cpu, code.Fetch16());
        return 0;
    case 0x6A: // PUSH imm8, sign-extended
        PushWord(cpu, SignExtend8(code.Fetch8()));
        return 0;
    case 0x69: // IMUL r16, r/m16, imm16 / imm8: only CF and OF change
    case 0x6B: {
        ModRM m = DecodeModRM(cpu, code, segOverride);
        int32_t a = static_cast<int16_t>(ReadRm<1>(cpu, m));
        int32_t b =
            static_cast<int16_t>(opcode == 0x69 ? code.Fetch16() : SignExtend8(code.Fetch8()));
        int32_t p = a * b;
        Reg16(cpu, m.reg) = static_cast<uint16_t>(p);
        cpu.FLAGS &= ~(FLAG_CF | FLAG_OF);
        if (p != static_cast<int16_t>(p)) {
            cpu.FLAGS |= FLAG_CF | FLAG_OF;
        }
        return 0;
    }
    case 0x6C: // INS, OUTS
        StringOp(cpu, 0x6C, segOverride, rep);
        return EndRun(cpu, code);
    case 0x6D:
        StringOp(cpu, 0x6D, segOverride, rep);
        return EndRun(cpu, code);
    case 0x6E:
        StringOp(cpu, 0x6E, segOverride, rep);
        return EndRun(cpu, code);
    case 0x6F:
        StringOp(cpu, 0x6F, segOverride, rep);
        return EndRun(cpu, code);

        // Jcc rel8: one case each, so that every condition is a constant test.
    case 0x70:
        JumpShort(code, TestCondition(cpu, 0x0));
        return 0;
    case 0x71:
        JumpShort(code, TestCondition(cpu, 0x1));
        return 0;
    case 0x72:
        JumpShort(code, TestCondition(cpu, 0x2));
        return 0;
    case 0x73:
        JumpShort(code, TestCondition(cpu, 0x3));
        return 0;
    case 0x74:
        JumpShort(code, TestCondition(cpu, 0x4));
        return 0;
    case 0x75:
        JumpShort(code, TestCondition(cpu, 0x5));
        return 0;
    case 0x76:
        JumpShort(code, TestCondition(cpu, 0x6));
        return 0;
    case 0x77:
        JumpShort(code, TestCondition(cpu, 0x7));
        return 0;
    case 0x78:
        JumpShort(code, TestCondition(cpu, 0x8));
        return 0;
    case 0x79:
        JumpShort(code, TestCondition(cpu, 0x9));
        return 0;
    case 0x7A:
        JumpShort(code, TestCondition(cpu, 0xA));
        return 0;
    case 0x7B:
        JumpShort(code, TestCondition(cpu, 0xB));
        return 0;
    case 0x7C:
        JumpShort(code, TestCondition(cpu, 0xC));
        return 0;
    case 0x7D:
        JumpShort(code, TestCondition(cpu, 0xD));
        return 0;
    case 0x7E:
        JumpShort(code, TestCondition(cpu, 0xE));
        return 0;
    case 0x7F:
        JumpShort(code, TestCondition(cpu, 0xF));
        return 0;

    case 0x80: // grp1 r/m8, imm8 (82h is the same instruction)
    case 0x82:
        AluImmediate<0, 0>(cpu, code, segOverride);
        return 0;
    case 0x81:
        AluImmediate<1, 0>(cpu, code, segOverride);
        return 0;
    case 0x83:
        AluImmediate<1, 1>(cpu, code, segOverride);
        return 0;
    case 0x84: { // TEST r/m, r
        ModRM m = DecodeModRM(cpu, code, segOverride);
        uint32_t v = m.isReg ? ReadRmAs<0, true>(cpu, m) : ReadRmAs<0, false>(cpu, m);
        Alu(cpu, ALU_AND, v, ReadReg<0>(cpu, m.reg), 0);
        return 0;
    }
    case 0x85: {
        ModRM m = DecodeModRM(cpu, code, segOverride);
        uint32_t v = m.isReg ? ReadRmAs<1, true>(cpu, m) : ReadRmAs<1, false>(cpu, m);
        Alu(cpu, ALU_AND, v, ReadReg<1>(cpu, m.reg), 1);
        return 0;
    }
    case 0x86:
        ExchangeForm<0>(cpu, code, segOverride);
        return 0;
    case 0x87:
        ExchangeForm<1>(cpu, code, segOverride);
        return 0;
    case 0x88:
        MoveForm<0, 0>(cpu, code, segOverride);
        return 0;
    case 0x89:
        MoveForm<1, 0>(cpu, code, segOverride);
        return 0;
    case 0x8A:
        MoveForm<0, 1>(cpu, code, segOverride);
        return 0;
    case 0x8B:
        MoveForm<1, 1>(cpu, code, segOverride);
        return 0;
    case 0x8C: { // MOV r/m16, Sreg
        ModRM m = DecodeModRM(cpu, code, segOverride);
        WriteRm<1>(cpu, m, SegReg(cpu, m.reg & 3));
        return 0;
    }
    case 0x8D: { // LEA r16, m
        ModRM m = DecodeModRM(cpu, code, segOverride);
        if (m.isReg) {
            RaiseInvalidOpcode(cpu); // a register has no address
            return 1;
        }
        Reg16(cpu, m.reg) = m.off;
        return 0;
    }
    case 0x8E: { // MOV Sreg, r/m16; loading CS takes effect at the next instruction
        ModRM m = DecodeModRM(cpu, code, segOverride);
        SegReg(cpu, m.reg & 3) = static_cast<uint16_t>(ReadRm<1>(cpu, m));
        return (m.reg & 3) == 1 ? EndRun(cpu, code) : 0;
    }
    case 0x8F: { // POP r/m16: the word is popped before the address is worked out
        uint16_t v = PopWord(cpu);
        ModRM m = DecodeModRM(cpu, code, segOverride);
        WriteRm<1>(cpu, m, v);
        return 0;
    }

    case 0x90: // NOP
    case 0x9B: // WAIT: there is no coprocessor to wait for
        return 0;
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
        return 0;
    }
    case 0x98: // CBW
        cpu.AX = SignExtend8(static_cast<uint8_t>(cpu.AX));
        return 0;
    case 0x99: // CWD
        cpu.DX = (cpu.AX & 0x8000) ? 0xFFFF : 0x0000;
        return 0;
    case 0x9A: { // CALL far ptr16:16
        uint16_t off = code.Fetch16();
        uint16_t seg = code.Fetch16();
        PushWord(cpu, cpu.CS);
        PushWord(cpu, code.ip);
        cpu.CS = seg;
        cpu.IP = off;
        return 1;
    }
    case 0x9C: // PUSHF
        PushWord(cpu, static_cast<uint16_t>((cpu.FLAGS & 0x0FD5) | 0x0002));
        return 0;
    case 0x9D: // POPF
        LoadFlags(cpu, PopWord(cpu));
        cpu.irqCheck = 1;
        return EndRun(cpu, code);
    case 0x9E: // SAHF
        cpu.FLAGS = static_cast<uint16_t>((cpu.FLAGS & 0xFF02) | ((cpu.AX >> 8) & 0xD5) | 0x0002);
        return 0;
    case 0x9F: // LAHF
        Reg8(cpu, 4) = static_cast<uint8_t>(cpu.FLAGS | 0x02);
        return 0;

    case 0xA0: // MOV AL, [moffs16]
        Reg8(cpu, 0) = MemRead8(SegmentOrDs(cpu, segOverride), code.Fetch16());
        return 0;
    case 0xA1: // MOV AX, [moffs16]
        cpu.AX = MemRead16(SegmentOrDs(cpu, segOverride), code.Fetch16());
        return 0;
    case 0xA2: // MOV [moffs16], AL
        MemWrite8(SegmentOrDs(cpu, segOverride), code.Fetch16(), static_cast<uint8_t>(cpu.AX));
        return 0;
    case 0xA3: // MOV [moffs16], AX
        MemWrite16(SegmentOrDs(cpu, segOverride), code.Fetch16(), cpu.AX);
        return 0;
    case 0xA4: // MOVS, CMPS, STOS, LODS, SCAS: constant opcodes, so that each case gets its
               // own straight-line element
        StringOp(cpu, 0xA4, segOverride, rep);
        return 0;
    case 0xA5:
        StringOp(cpu, 0xA5, segOverride, rep);
        return 0;
    case 0xA6:
        StringOp(cpu, 0xA6, segOverride, rep);
        return 0;
    case 0xA7:
        StringOp(cpu, 0xA7, segOverride, rep);
        return 0;
    case 0xAA:
        StringOp(cpu, 0xAA, segOverride, rep);
        return 0;
    case 0xAB:
        StringOp(cpu, 0xAB, segOverride, rep);
        return 0;
    case 0xAC:
        StringOp(cpu, 0xAC, segOverride, rep);
        return 0;
    case 0xAD:
        StringOp(cpu, 0xAD, segOverride, rep);
        return 0;
    case 0xAE:
        StringOp(cpu, 0xAE, segOverride, rep);
        return 0;
    case 0xAF:
        StringOp(cpu, 0xAF, segOverride, rep);
        return 0;
    case 0xA8: // TEST AL, imm8
        Alu(cpu, ALU_AND, cpu.AX & 0xFFu, code.Fetch8(), 0);
        return 0;
    case 0xA9: // TEST AX, imm16
        Alu(cpu, ALU_AND, cpu.AX, code.Fetch16(), 1);
        return 0;

    case 0xB0: // MOV r8, imm8
    case 0xB1:
    case 0xB2:
    case 0xB3:
    case 0xB4:
    case 0xB5:
    case 0xB6:
    case 0xB7:
        Reg8(cpu, opcode & 7) = code.Fetch8();
        return 0;
    case 0xB8: // MOV r16, imm16
    case 0xB9:
    case 0xBA:
    case 0xBB:
    case 0xBC:
    case 0xBD:
    case 0xBE:
    case 0xBF:
        Reg16(cpu, opcode & 7) = code.Fetch16();
        return 0;

    case 0xC0: // grp2 r/m, imm8
        ShiftGroup<0, 0>(cpu, code, segOverride);
        return 0;
    case 0xC1:
        ShiftGroup<1, 0>(cpu, code, segOverride);
        return 0;
    case 0xC2: { // RET imm16
        uint16_t release = code.Fetch16();
        code.ip = PopWord(cpu);
        cpu.SP = static_cast<uint16_t>(cpu.SP + release);
        return 0;
    }
    case 0xC3: // RET
        code.ip = PopWord(cpu);
        return 0;
    case 0xC4: // LES, LDS r16, m16:16
    case 0xC5: {
        ModRM m = DecodeModRM(cpu, code, segOverride);
        if (m.isReg) {
            RaiseInvalidOpcode(cpu); // no far pointer in a register
            return 1;
        }
        uint16_t off = MemRead16(m.seg, m.off);
        uint16_t seg = MemRead16(m.seg, static_cast<uint16_t>(m.off + 2));
        Reg16(cpu, m.reg) = off;
        SegReg(cpu, opcode == 0xC4 ? 0 : 3) = seg;
        return 0;
    }
    case 0xC6: { // MOV r/m8, imm8 (the reg field is ignored)
        ModRM m = DecodeModRM(cpu, code, segOverride);
        WriteRm<0>(cpu, m, code.Fetch8());
        return 0;
    }
    case 0xC7: {
        ModRM m = DecodeModRM(cpu, code, segOverride);
        WriteRm<1>(cpu, m, code.Fetch16());
        return 0;
    }
    case 0xC8: { // ENTER imm16, imm8
        uint16_t size = code.Fetch16();
        int level = code.Fetch8() & 0x1F;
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
        return 0;
    }
    case 0xC9: // LEAVE
        cpu.SP = cpu.BP;
        cpu.BP = PopWord(cpu);
        return 0;
    case 0xCA: { // RETF imm16
        uint16_t release = code.Fetch16();
        cpu.IP = PopWord(cpu);
        cpu.CS = PopWord(cpu);
        cpu.SP = static_cast<uint16_t>(cpu.SP + release);
        return 1;
    }
    case 0xCB: // RETF
        cpu.IP = PopWord(cpu);
        cpu.CS = PopWord(cpu);
        return 1;
    case 0xCC: // INT 3
        cpu.IP = code.ip;
        EnterInterrupt(cpu, 3);
        return 1;
    case 0xCD: { // INT imm8
        uint8_t vector = code.Fetch8();
        cpu.IP = code.ip;
        EnterInterrupt(cpu, vector);
        return 1;
    }
    case 0xCE: // INTO
        cpu.IP = code.ip;
        if (cpu.FLAGS & FLAG_OF) {
            EnterInterrupt(cpu, 4);
        }
        return 1;
    case 0xCF: { // IRET
        cpu.IP = PopWord(cpu);
        cpu.CS = PopWord(cpu);
        uint16_t v = PopWord(cpu);
        LoadFlags(cpu, v);
        if (v & FLAG_IF) {
            cpu.irqCheck = 1;
        }
        return 1;
    }

    case 0xD0: // grp2 r/m, 1
        ShiftGroup<0, 1>(cpu, code, segOverride);
        return 0;
    case 0xD1:
        ShiftGroup<1, 1>(cpu, code, segOverride);
        return 0;
    case 0xD2: // grp2 r/m, CL
        ShiftGroup<0, 2>(cpu, code, segOverride);
        return 0;
    case 0xD3:
        ShiftGroup<1, 2>(cpu, code, segOverride);
        return 0;
    case 0xD4: { // AAM imm8
        uint8_t base = code.Fetch8();
        if (base == 0) {
            cpu.IP = code.ip;
            EnterInterrupt(cpu, 0); // returns after the AAM, unlike the divide instructions
            return 1;
        }
        uint8_t al = static_cast<uint8_t>(cpu.AX);
        cpu.AX = static_cast<uint16_t>(((al / base) << 8) | (al % base));
        SetResultFlags(cpu, cpu.AX & 0xFF, 0);
        return 0;
    }
    case 0xD5: { // AAD imm8
        uint8_t base = code.Fetch8();
        uint8_t al = static_cast<uint8_t>((cpu.AX >> 8) * base + (cpu.AX & 0xFF));
        cpu.AX = al;
        SetResultFlags(cpu, al, 0);
        return 0;
    }
    case 0xD6: // SALC
        Reg8(cpu, 0) = (cpu.FLAGS & FLAG_CF) ? 0xFF : 0x00;
        return 0;
    case 0xD7: // XLAT
        Reg8(cpu, 0) = MemRead8(SegmentOrDs(cpu, segOverride),
                                static_cast<uint16_t>(cpu.BX + (cpu.AX & 0xFF)));
        return 0;
    case 0xD8: // ESC: no coprocessor; the operand bytes are skipped
    case 0xD9:
    case 0xDA:
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF:
        DecodeModRM(cpu, code, segOverride);
        return 0;

    case 0xE0: // LOOPNZ
        cpu.CX = static_cast<uint16_t>(cpu.CX - 1);
        JumpShort(code, cpu.CX != 0 && !(cpu.FLAGS & FLAG_ZF));
        return 0;
    case 0xE1: // LOOPZ
        cpu.CX = static_cast<uint16_t>(cpu.CX - 1);
        JumpShort(code, cpu.CX != 0 && (cpu.FLAGS & FLAG_ZF));
        return 0;
    case 0xE2: // LOOP
        cpu.CX = static_cast<uint16_t>(cpu.CX - 1);
        JumpShort(code, cpu.CX != 0);
        return 0;
    case 0xE3: // JCXZ
        JumpShort(code, cpu.CX == 0);
        return 0;
    case 0xE4: // IN AL, imm8
        Reg8(cpu, 0) = PortIn(code.Fetch8());
        return EndRun(cpu, code);
    case 0xE5: // IN AX, imm8: imm8 + 1 is not wrapped to 8 bits
        cpu.AX = PortInWord(code.Fetch8());
        return EndRun(cpu, code);
    case 0xE6: // OUT imm8, AL
        PortOut(code.Fetch8(), static_cast<uint8_t>(cpu.AX));
        return EndRun(cpu, code);
    case 0xE7: // OUT imm8, AX
        PortOutWord(code.Fetch8(), cpu.AX);
        return EndRun(cpu, code);
    case 0xE8: { // CALL rel16
        uint16_t rel = code.Fetch16();
        PushWord(cpu, code.ip);
        code.ip = static_cast<uint16_t>(code.ip + rel);
        return 0;
    }
    case 0xE9: { // JMP rel16
        uint16_t rel = code.Fetch16();
        code.ip = static_cast<uint16_t>(code.ip + rel);
        return 0;
    }
    case 0xEA: { // JMP far ptr16:16
        uint16_t off = code.Fetch16();
        uint16_t seg = code.Fetch16();
        cpu.CS = seg;
        cpu.IP = off;
        return 1;
    }
    case 0xEB: // JMP rel8
        JumpShort(code, 1);
        return 0;
    case 0xEC: // IN AL, DX
        Reg8(cpu, 0) = PortIn(cpu.DX);
        return EndRun(cpu, code);
    case 0xED: // IN AX, DX
        cpu.AX = PortInWord(cpu.DX);
        return EndRun(cpu, code);
    case 0xEE: // OUT DX, AL
        PortOut(cpu.DX, static_cast<uint8_t>(cpu.AX));
        return EndRun(cpu, code);
    case 0xEF: // OUT DX, AX
        PortOutWord(cpu.DX, cpu.AX);
        return EndRun(cpu, code);

    case 0xF0: // LOCK: nothing to lock
        goto next;
    case 0xF1: { // host trap F1 nn, only in the ROM stubs' segment
        if (cpu.CS != 0xF000) {
            RaiseInvalidOpcode(cpu);
            return 1;
        }
        const uint8_t trap = code.Fetch8();
        cpu.IP = code.ip;
        HostTrap(cpu, trap);
        return 1;
    }
    case 0xF2: // REPNE, REP/REPE: the last one wins
    case 0xF3:
        if constexpr (isRepeated) {
            rep = opcode;
            goto next;
        } else {
            return HandOverAtRepeat(cpu, code, segOverride, opcode);
        }
    case 0xF4: // HLT: the run loop waits for an interrupt
        cpu.halted = 1;
        return EndRun(cpu, code);
    case 0xF5: // CMC
        cpu.FLAGS ^= FLAG_CF;
        return 0;
    case 0xF6:
        return UnaryGroup<0>(cpu, code, segOverride);
    case 0xF7:
        return UnaryGroup<1>(cpu, code, segOverride);
    case 0xF8: // CLC
        cpu.FLAGS &= ~FLAG_CF;
        return 0;
    case 0xF9: // STC
        cpu.FLAGS |= FLAG_CF;
        return 0;
    case 0xFA: // CLI
        cpu.FLAGS &= ~FLAG_IF;
        return 0;
    case 0xFB: // STI: a pending request is taken before the next instruction
        cpu.FLAGS |= FLAG_IF;
        cpu.irqCheck = 1;
        return EndRun(cpu, code);
    case 0xFC: // CLD
        cpu.FLAGS &= ~FLAG_DF;
        return 0;
    case 0xFD: // STD
        cpu.FLAGS |= FLAG_DF;
        return 0;
    case 0xFE: { // grp4: INC, DEC r/m8
        ModRM m = DecodeModRM(cpu, code, segOverride);
        if (m.reg > 1) {
            RaiseInvalidOpcode(cpu);
            return 1;
        }
        WriteRm<0>(cpu, m, IncDec(cpu, ReadRm<0>(cpu, m), m.reg, 0));
        return 0;
    }
    case 0xFF: { // grp5
        ModRM m = DecodeModRM(cpu, code, segOverride);
        switch (m.reg) {
        case 0: // INC, DEC r/m16
        case 1:
            WriteRm<1>(cpu, m, IncDec(cpu, ReadRm<1>(cpu, m), m.reg, 1));
            return 0;
        case 2: { // CALL r/m16
            uint16_t target = static_cast<uint16_t>(ReadRm<1>(cpu, m));
            PushWord(cpu, code.ip);
            code.ip = target;
            return 0;
        }
        case 3:   // CALL m16:16
        case 5: { // JMP m16:16
            if (m.isReg) {
                RaiseInvalidOpcode(cpu); // no far pointer in a register
                return 1;
            }
            uint16_t off = MemRead16(m.seg, m.off);
            uint16_t seg = MemRead16(m.seg, static_cast<uint16_t>(m.off + 2));
            if (m.reg == 3) {
                PushWord(cpu, cpu.CS);
                PushWord(cpu, code.ip);
            }
            cpu.CS = seg;
            cpu.IP = off;
            return 1;
        }
        case 4: // JMP r/m16
            code.ip = static_cast<uint16_t>(ReadRm<1>(cpu, m));
            return 0;
        case 6: // PUSH r/m16: read before SP moves
            PushWord(cpu, static_cast<uint16_t>(ReadRm<1>(cpu, m)));
            return 0;
        default:
            RaiseInvalidOpcode(cpu);
            return 1;
        }
    }

    default: // 0Fh, 63h-67h: no such instruction here
        RaiseInvalidOpcode(cpu);
        return 1;
    }
}

template <bool isDirect>
ZUB_NOINLINE int DispatchRepeated(CpuState& cpu, Code<isDirect> code, int segOverride, int rep) {
    const int result = Dispatch<isDirect, true>(cpu, code, segOverride, rep);
    if (result == 0) {
        cpu.IP = code.ip;
    }
    return result;
}

// One instruction from code.ip, with Dispatch's return value. With keepsStartCS the caller has
// already set startCS to CS.
template <bool isDirect, bool keepsStartCS = false>
ZUB_ALWAYS_INLINE int Execute(CpuState& cpu, Code<isDirect>& code) {
    if constexpr (!keepsStartCS) {
        cpu.startCS = cpu.CS;
    }
    cpu.startIP = code.ip;
    // Charged before execution, so an instruction that faults has still cost its unit.
    cpu.cycles += 1;
    return Dispatch<isDirect, false>(cpu, code, SEG_NONE, REP_NONE);
}

// One instruction at CS:IP in either fetch variant, with IP written back. The back-to-back loop
// below inlines its own copy of the array variant, so that no call separates its instructions.
template <bool isDirect> ZUB_NOINLINE void ExecuteOne(CpuState& cpu, const uint8_t* direct) {
    Code<isDirect> code{direct, cpu.CS, cpu.IP};
    if (Execute(cpu, code) == 0) {
        cpu.IP = code.ip;
    }
}

} // namespace

void InterpretOne(CpuState& cpu) {
    const uint8_t* direct = DirectCode(cpu.CS);
    if (direct != nullptr) {
        ExecuteOne<true>(cpu, direct);
    } else {
        ExecuteOne<false>(cpu, nullptr);
    }
}

void InterpretUntil(CpuState& cpu, uint64_t targetCycles) {
    while (cpu.cycles < targetCycles && (cpu.halted | cpu.stopRequested | cpu.irqCheck) == 0) {
        const uint16_t cs = cpu.CS;
        const uint8_t* direct = DirectCode(cs);
        if (direct == nullptr) {
            ExecuteOne<false>(cpu, nullptr);
            continue;
        }
        // Back to back from the array for as long as the code stays in this segment: every
        // instruction that may leave it returns 1 with CS:IP written, so neither CS nor IP
        // need be looked at here until then.
        cpu.startCS = cs;
        Code<true> code{direct, cs, cpu.IP};
        for (;;) {
            if (Execute<true, true>(cpu, code) != 0) {
                break;
            }
            if (cpu.cycles >= targetCycles) {
                cpu.IP = code.ip;
                break;
            }
        }
    }
}

namespace {

// The back-to-back run of InterpretUntil in the current code segment, up to an instruction that
// may leave it or the target. With watched it also ends before an instruction at an offset
// marked in stopOffsets, with IP there: one byte test per instruction, paid only in the
// segments that need it. A function of its own for each kind, so that each gets the registers
// to itself.
template <bool watched>
ZUB_NOINLINE void RunInSegment(CpuState& cpu, const uint8_t* direct, uint64_t targetCycles,
                               const uint8_t* stopOffsets) {
    const uint16_t cs = cpu.CS;
    cpu.startCS = cs;
    Code<true> code{direct, cs, cpu.IP};
    for (;;) {
        if (Execute<true, true>(cpu, code) != 0) {
            return;
        }
        if (cpu.cycles >= targetCycles) {
            cpu.IP = code.ip;
            return;
        }
        if constexpr (watched) {
            if (stopOffsets[code.ip] != 0) {
                cpu.IP = code.ip;
                return;
            }
        }
    }
}

} // namespace

void InterpretUntilMarked(CpuState& cpu, uint64_t targetCycles, const uint8_t* stopSegments,
                          const uint8_t* stopOffsets) {
    while (cpu.cycles < targetCycles && (cpu.halted | cpu.stopRequested | cpu.irqCheck) == 0) {
        const uint16_t cs = cpu.CS;
        const bool watched = stopSegments[cs] != 0;
        if (watched && stopOffsets[cpu.IP] != 0) {
            return;
        }
        const uint8_t* direct = DirectCode(cs);
        if (direct == nullptr) {
            ExecuteOne<false>(cpu, nullptr);
        } else if (watched) {
            RunInSegment<true>(cpu, direct, targetCycles, stopOffsets);
        } else {
            RunInSegment<false>(cpu, direct, targetCycles, nullptr);
        }
    }
}
