// The processor's arithmetic, flag and string operations.
//
// The interpreter and the translated blocks both compute every result and every flag through
// these operations, so an instruction gives the same registers and FLAGS whichever path runs
// it. Flags are eager: each operation writes the flags it defines into FLAGS at once.
//
// Operands arrive already reduced to the operand size (isWord: 0 = byte, 1 = word). The hot
// operations are inline here so that a caller with a constant op and size gets straight-line
// code; the rarer ones live in alu.cpp.
#pragma once

#include <array>
#include <cstdint>

#include "cpu/cpu.h"
#include "cpu/machine_bus.h"

// SF, ZF and PF of every byte result and of every word result, so that the flags common to
// all the operations cost one load. PF describes the low 8 bits, also for word results.
extern const std::array<uint8_t, 0x100> ResultFlagsByte;
extern const std::array<uint8_t, 0x10000> ResultFlagsWord;

// Alu op numbers: bits 5-3 of the x86 opcode.
enum : int {
    ALU_ADD = 0,
    ALU_OR = 1,
    ALU_ADC = 2,
    ALU_SBB = 3,
    ALU_AND = 4,
    ALU_SUB = 5,
    ALU_XOR = 6,
    ALU_CMP = 7,
};

// Segment override and repeat prefix values handed to StringOp.
constexpr int SEG_NONE = -1;
constexpr int REP_NONE = 0;

// The SF, ZF and PF bits for result r (already masked to the operand size).
ZUB_ALWAYS_INLINE uint16_t ResultFlagBits(uint32_t r, int isWord) {
    return isWord ? ResultFlagsWord[r] : ResultFlagsByte[r];
}

// SF, ZF, PF from r; every other flag kept.
ZUB_ALWAYS_INLINE void SetResultFlags(CpuState& cpu, uint32_t r, int isWord) {
    r &= isWord ? 0xFFFF : 0xFF;
    cpu.FLAGS = static_cast<uint16_t>((cpu.FLAGS & 0xFF3B) | ResultFlagBits(r, isWord));
}

// CF and OF from the two top bits of a carry vector (below): the carry out of the operand's
// top bit is CF, and OF is set when it differs from the carry into that bit.
inline constexpr uint16_t CARRY_OVERFLOW_FLAGS[4] = {0, FLAG_OF, FLAG_CF | FLAG_OF, FLAG_CF};

// One of ADD, OR, ADC, SBB, AND, SUB, XOR, CMP on a and b. Returns the result (a for CMP,
// whose result is never stored). Sets CF, PF, AF, ZF, SF, OF.
ZUB_ALWAYS_INLINE uint32_t Alu(CpuState& cpu, int op, uint32_t a, uint32_t b, int isWord) {
    const uint32_t mask = isWord ? 0xFFFF : 0xFF;
    const int topBit = isWord ? 15 : 7;
    uint32_t r;
    uint32_t f = 0; // CF, AF, OF
    switch (op) {
    case ALU_ADD:
    case ALU_ADC:
    case ALU_SUB:
    case ALU_SBB:
    case ALU_CMP: {
        const uint32_t carryIn = op == ALU_ADC || op == ALU_SBB ? cpu.FLAGS & FLAG_CF : 0;
        // a - b wraps in 32 bits, so a borrow sets every bit above the operand size.
        r = op == ALU_ADD || op == ALU_ADC ? a + b + carryIn : a - b - carryIn;
        // Bit n of a ^ b ^ r is the carry (or borrow) into bit n of the result: bit 4 is AF,
        // and the operand's top bit and the one above it give OF and CF.
        const uint32_t carries = a ^ b ^ r;
        f = (carries & FLAG_AF) | CARRY_OVERFLOW_FLAGS[(carries >> topBit) & 3];
        break;
    }
    case ALU_OR:
        r = a | b;
        break;
    case ALU_AND:
        r = a & b;
        break;
    default: // ALU_XOR
        r = a ^ b;
        break;
    }
    r &= mask;
    // The flags kept (CF, PF, AF, ZF, SF, OF cleared) join last: from one instruction to the
    // next, FLAGS is then two operations deep.
    f |= ResultFlagBits(r, isWord);
    cpu.FLAGS = static_cast<uint16_t>((cpu.FLAGS & 0xF72A) | f);
    return op == ALU_CMP ? a : r;
}

// INC (isDec 0) or DEC (isDec 1). CF is left as it was.
ZUB_ALWAYS_INLINE uint32_t IncDec(CpuState& cpu, uint32_t v, int isDec, int isWord) {
    const uint32_t mask = isWord ? 0xFFFF : 0xFF;
    const uint32_t sign = isWord ? 0x8000 : 0x80;
    uint32_t r = (isDec ? v - 1 : v + 1) & mask;
    uint32_t f = (v ^ r) & FLAG_AF;
    if ((isDec ? v : r) == sign) {
        f |= FLAG_OF;
    }
    f |= ResultFlagBits(r, isWord);
    cpu.FLAGS = static_cast<uint16_t>((cpu.FLAGS & 0xF72B) | f); // PF, AF, ZF, SF, OF cleared
    return r;
}

// The condition of Jcc opcode 70h + cc. Odd codes are the negation of the even one before.
ZUB_ALWAYS_INLINE int TestCondition(const CpuState& cpu, int cc) {
    const uint32_t f = cpu.FLAGS;
    int t;
    switch (cc >> 1) {
    case 0:
        t = (f & FLAG_OF) != 0;
        break;
    case 1:
        t = (f & FLAG_CF) != 0;
        break;
    case 2:
        t = (f & FLAG_ZF) != 0;
        break;
    case 3:
        t = (f & (FLAG_CF | FLAG_ZF)) != 0;
        break;
    case 4:
        t = (f & FLAG_SF) != 0;
        break;
    case 5:
        t = (f & FLAG_PF) != 0;
        break;
    case 6:
        t = ((f >> 7) ^ (f >> 11)) & 1; // SF != OF
        break;
    default:
        t = ((f & FLAG_ZF) != 0) | (((f >> 7) ^ (f >> 11)) & 1);
        break;
    }
    return t ^ (cc & 1);
}

// ROL, ROR, RCL, RCR, SHL, SHR, SHL, SAR (kind = the reg field of the shift opcodes) of v by
// count. Only the low 5 bits of count are used; a count of 0 changes nothing.
uint32_t ShiftRotate(CpuState& cpu, int kind, uint32_t v, uint32_t count, int isWord);

// SHL, SHR, SAR (kind 4 or 6, 5, 7) of v by count, 1 to 31: ShiftRotate's shifts, inline so
// that a caller with a constant kind and count gets straight-line code.
ZUB_ALWAYS_INLINE uint32_t ShiftBits(CpuState& cpu, int kind, uint32_t v, uint32_t count,
                                     int isWord) {
    const uint32_t width = isWord ? 16 : 8;
    const uint32_t mask = isWord ? 0xFFFF : 0xFF;
    const uint32_t top = width - 1;
    uint32_t f; // CF and OF
    uint32_t r;
    uint32_t cf;
    if (kind == 5) { // SHR; a shift beyond the width leaves CF = 0, which v >> (count - 1) gives
        cf = (v >> (count - 1)) & 1;
        r = v >> count;
        // OF is the top bit before the last one-bit step: the old top bit for a count of 1,
        // and 0 for any longer shift (the first step has already cleared it).
        f = cf | (count == 1 ? (v >> top) << 11 : 0);
    } else if (kind == 7) { // SAR
        int32_t sv = isWord ? static_cast<int16_t>(v) : static_cast<int8_t>(v);
        uint32_t n = count < width ? count : width;
        r = static_cast<uint32_t>(sv >> n) & mask;
        cf = static_cast<uint32_t>(sv >> (n - 1)) & 1;
        f = cf;
    } else { // SHL
        cf = count <= width ? (v >> (width - count)) & 1 : 0;
        r = (v << count) & mask;
        f = cf | ((cf ^ (r >> top)) << 11);
    }
    f |= ResultFlagBits(r, isWord);
    cpu.FLAGS = static_cast<uint16_t>((cpu.FLAGS & 0xF72A) | f); // CF, PF, AF, ZF, SF, OF cleared
    return r;
}

// MUL, IMUL, DIV, IDIV (kind = the reg field of F6h/F7h) of AL/AX (and DX) by s. A divide
// error raises interrupt 0 with the return address at startCS:startIP, so callers set those
// first.
void MultiplyDivide(CpuState& cpu, int kind, uint32_t s, int isWord);

// DAA (isSubtract 0) or DAS (1) on AL.
void DecimalAdjust(CpuState& cpu, int isSubtract);

// AAA (isSubtract 0) or AAS (1) on AX.
void AsciiAdjust(CpuState& cpu, int isSubtract);

// One element of a string instruction (opcode 6Ch-6Fh, A4h-A7h, AAh-AFh) with source segment
// src and step +-1 or +-2 (as a 16-bit value).
ZUB_ALWAYS_INLINE void StringElement(CpuState& cpu, int opcode, uint16_t src, uint16_t step) {
    switch (opcode) {
    case 0x6C: // INSB
    case 0x6D: // INSW: port DX to ES:DI, then port DX + 1 to ES:DI + 1
        MemWrite8(cpu.ES, cpu.DI, PortIn(cpu.DX));
        if (opcode & 1) {
            MemWrite8(cpu.ES, static_cast<uint16_t>(cpu.DI + 1),
                      PortIn(static_cast<uint16_t>(cpu.DX + 1)));
        }
        cpu.DI = static_cast<uint16_t>(cpu.DI + step);
        return;
    case 0x6E: // OUTSB
    case 0x6F: // OUTSW: source:SI to port DX, then source:SI + 1 to port DX + 1
        PortOut(cpu.DX, MemRead8(src, cpu.SI));
        if (opcode & 1) {
            PortOut(static_cast<uint16_t>(cpu.DX + 1),
                    MemRead8(src, static_cast<uint16_t>(cpu.SI + 1)));
        }
        cpu.SI = static_cast<uint16_t>(cpu.SI + step);
        return;
    case 0xA4: // MOVSB
        MemWrite8(cpu.ES, cpu.DI, MemRead8(src, cpu.SI));
        cpu.SI = static_cast<uint16_t>(cpu.SI + step);
        cpu.DI = static_cast<uint16_t>(cpu.DI + step);
        return;
    case 0xA5: // MOVSW
        MemWrite16(cpu.ES, cpu.DI, MemRead16(src, cpu.SI));
        cpu.SI = static_cast<uint16_t>(cpu.SI + step);
        cpu.DI = static_cast<uint16_t>(cpu.DI + step);
        return;
    case 0xA6:   // CMPSB
    case 0xA7: { // CMPSW: flags of source - destination
        const int isWord = opcode & 1;
        uint32_t t = isWord ? MemRead16(src, cpu.SI) : MemRead8(src, cpu.SI);
        uint32_t u = isWord ? MemRead16(cpu.ES, cpu.DI) : MemRead8(cpu.ES, cpu.DI);
        Alu(cpu, ALU_CMP, t, u, isWord);
        cpu.SI = static_cast<uint16_t>(cpu.SI + step);
        cpu.DI = static_cast<uint16_t>(cpu.DI + step);
        return;
    }
    case 0xAA: // STOSB
        MemWrite8(cpu.ES, cpu.DI, static_cast<uint8_t>(cpu.AX));
        cpu.DI = static_cast<uint16_t>(cpu.DI + step);
        return;
    case 0xAB: // STOSW
        MemWrite16(cpu.ES, cpu.DI, cpu.AX);
        cpu.DI = static_cast<uint16_t>(cpu.DI + step);
        return;
    case 0xAC: // LODSB
        cpu.AX = static_cast<uint16_t>((cpu.AX & 0xFF00) | MemRead8(src, cpu.SI));
        cpu.SI = static_cast<uint16_t>(cpu.SI + step);
        return;
    case 0xAD: // LODSW
        cpu.AX = MemRead16(src, cpu.SI);
        cpu.SI = static_cast<uint16_t>(cpu.SI + step);
        return;
    case 0xAE:   // SCASB
    case 0xAF: { // SCASW: flags of AL/AX - destination
        const int isWord = opcode & 1;
        uint32_t u = isWord ? MemRead16(cpu.ES, cpu.DI) : MemRead8(cpu.ES, cpu.DI);
        Alu(cpu, ALU_CMP, isWord ? cpu.AX : cpu.AX & 0xFFu, u, isWord);
        cpu.DI = static_cast<uint16_t>(cpu.DI + step);
        return;
    }
    default:
        return;
    }
}

// How far a string instruction moves SI and DI for an element of size 1 or 2 bytes: +size, or
// -size when DF is set (DF, bit 10, shifted down to the value 2 x size).
ZUB_ALWAYS_INLINE uint16_t StringStep(const CpuState& cpu, int size) {
    return static_cast<uint16_t>(size - ((cpu.FLAGS >> (10 - size)) & (2 * size)));
}

// A string instruction with a repeat prefix: all its iterations (in alu.cpp).
void StringOpRepeated(CpuState& cpu, int opcode, int segOverride, int rep);

// One string instruction (opcode 6Ch-6Fh, A4h-A7h, AAh-AFh) with its segment override
// (SEG_NONE or 0-3) and repeat prefix (REP_NONE, F2h or F3h), all iterations included. Each
// iteration of a repeated instruction adds one to cycles.
ZUB_ALWAYS_INLINE void StringOp(CpuState& cpu, int opcode, int segOverride, int rep) {
    if (rep != REP_NONE) {
        StringOpRepeated(cpu, opcode, segOverride, rep);
        return;
    }
    StringElement(cpu, opcode, segOverride >= 0 ? SegReg(cpu, segOverride) : cpu.DS,
                  StringStep(cpu, 1 + (opcode & 1)));
}
