#include "cpu/alu.h"

#include "cpu/interpreter.h"
#include "cpu/run_loop.h"

const uint8_t ParityTable[256] = {
    4, 0, 0, 4, 0, 4, 4, 0, 0, 4, 4, 0, 4, 0, 0, 4,
    0, 4, 4, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0, 4, 4, 0,
    0, 4, 4, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0, 4, 4, 0,
    4, 0, 0, 4, 0, 4, 4, 0, 0, 4, 4, 0, 4, 0, 0, 4,
    0, 4, 4, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0, 4, 4, 0,
    4, 0, 0, 4, 0, 4, 4, 0, 0, 4, 4, 0, 4, 0, 0, 4,
    4, 0, 0, 4, 0, 4, 4, 0, 0, 4, 4, 0, 4, 0, 0, 4,
    0, 4, 4, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0, 4, 4, 0,
    0, 4, 4, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0, 4, 4, 0,
    4, 0, 0, 4, 0, 4, 4, 0, 0, 4, 4, 0, 4, 0, 0, 4,
    4, 0, 0, 4, 0, 4, 4, 0, 0, 4, 4, 0, 4, 0, 0, 4,
    0, 4, 4, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0, 4, 4, 0,
    4, 0, 0, 4, 0, 4, 4, 0, 0, 4, 4, 0, 4, 0, 0, 4,
    0, 4, 4, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0, 4, 4, 0,
    0, 4, 4, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0, 4, 4, 0,
    4, 0, 0, 4, 0, 4, 4, 0, 0, 4, 4, 0, 4, 0, 0, 4,
};

uint32_t ShiftRotate(CpuState& cpu, int kind, uint32_t v, uint32_t count, int isWord) {
    count &= 0x1F;
    if (count == 0) {
        return v;
    }
    const uint32_t width = isWord ? 16 : 8;
    const uint32_t mask = isWord ? 0xFFFF : 0xFF;
    const uint32_t top = width - 1;
    uint32_t f = cpu.FLAGS;
    uint32_t r = v;
    uint32_t cf;
    switch (kind) {
    case 0: { // ROL: the bit that leaves the top comes back in at bit 0 and is CF
        uint32_t n = count % width;
        r = ((v << n) | (v >> (width - n))) & mask;
        cf = r & 1;
        f = (f & ~(FLAG_CF | FLAG_OF)) | cf | ((cf ^ (r >> top)) << 11);
        cpu.FLAGS = static_cast<uint16_t>(f);
        return r;
    }
    case 1: { // ROR: the bit that leaves bit 0 comes back in at the top and is CF
        uint32_t n = count % width;
        r = ((v >> n) | (v << (width - n))) & mask;
        cf = r >> top;
        f = (f & ~(FLAG_CF | FLAG_OF)) | cf | ((((r >> top) ^ (r >> (top - 1))) & 1) << 11);
        cpu.FLAGS = static_cast<uint16_t>(f);
        return r;
    }
    case 2: // RCL: every count is taken literally, one bit per step
        cf = f & FLAG_CF;
        for (uint32_t i = 0; i < count; i++) {
            uint32_t out = r >> top;
            r = ((r << 1) | cf) & mask;
            cf = out;
        }
        f = (f & ~(FLAG_CF | FLAG_OF)) | cf | ((cf ^ (r >> top)) << 11);
        cpu.FLAGS = static_cast<uint16_t>(f);
        return r;
    case 3: // RCR
        cf = f & FLAG_CF;
        for (uint32_t i = 0; i < count; i++) {
            uint32_t out = r & 1;
            r = (r >> 1) | (cf << top);
            cf = out;
        }
        f = (f & ~(FLAG_CF | FLAG_OF)) | cf | ((((r >> top) ^ (r >> (top - 1))) & 1) << 11);
        cpu.FLAGS = static_cast<uint16_t>(f);
        return r;
    case 4:
    case 6: // SHL
        cf = count <= width ? (v >> (width - count)) & 1 : 0;
        r = (v << count) & mask;
        f = (f & 0xF72A) | cf | ((cf ^ (r >> top)) << 11);
        break;
    case 5: // SHR; a shift beyond the width leaves CF = 0, which v >> (count - 1) gives too
        cf = (v >> (count - 1)) & 1;
        r = v >> count;
        // OF is the top bit before the last one-bit step: the old top bit for a count of 1,
        // and 0 for any longer shift (the first step has already cleared it).
        f = (f & 0xF72A) | cf | (count == 1 ? (v >> top) << 11 : 0);
        break;
    default: { // SAR
        int32_t sv = isWord ? static_cast<int16_t>(v) : static_cast<int8_t>(v);
        uint32_t n = count < width ? count : width;
        r = static_cast<uint32_t>(sv >> n) & mask;
        cf = static_cast<uint32_t>(sv >> (n - 1)) & 1;
        f = (f & 0xF72A) | cf;
        break;
    }
    }
    cpu.FLAGS = static_cast<uint16_t>(f | ResultFlagBits(r, isWord));
    return r;
}

namespace {

// Interrupt 0 with the return address at the dividing instruction.
void RaiseDivideError(CpuState& cpu) {
    cpu.CS = cpu.startCS;
    cpu.IP = cpu.startIP;
    EnterInterrupt(cpu, 0);
}

// CF = OF = overflow, SF/ZF/PF from the lower half; AF kept.
void SetMultiplyFlags(CpuState& cpu, uint32_t low, int overflow, int isWord) {
    uint32_t f = cpu.FLAGS & 0xF73A; // CF, PF, ZF, SF, OF cleared
    if (overflow) {
        f |= FLAG_CF | FLAG_OF;
    }
    cpu.FLAGS = static_cast<uint16_t>(f | ResultFlagBits(low, isWord));
}

} // namespace

void MultiplyDivide(CpuState& cpu, int kind, uint32_t s, int isWord) {
    switch (kind) {
    case 4: // MUL
        if (isWord) {
            uint32_t p = static_cast<uint32_t>(cpu.AX) * s;
            cpu.AX = static_cast<uint16_t>(p);
            cpu.DX = static_cast<uint16_t>(p >> 16);
            SetMultiplyFlags(cpu, cpu.AX, cpu.DX != 0, 1);
        } else {
            uint32_t p = (cpu.AX & 0xFFu) * s;
            cpu.AX = static_cast<uint16_t>(p);
            SetMultiplyFlags(cpu, p & 0xFF, (p >> 8) != 0, 0);
        }
        return;
    case 5: // IMUL
        if (isWord) {
            int32_t p = static_cast<int16_t>(cpu.AX) * static_cast<int16_t>(s);
            cpu.AX = static_cast<uint16_t>(p);
            cpu.DX = static_cast<uint16_t>(static_cast<uint32_t>(p) >> 16);
            SetMultiplyFlags(cpu, cpu.AX, p != static_cast<int16_t>(p), 1);
        } else {
            int32_t p = static_cast<int8_t>(cpu.AX & 0xFF) * static_cast<int8_t>(s);
            cpu.AX = static_cast<uint16_t>(p);
            SetMultiplyFlags(cpu, cpu.AX & 0xFF, p != static_cast<int8_t>(p), 0);
        }
        return;
    case 6: // DIV
        if (s == 0) {
            RaiseDivideError(cpu);
            return;
        }
        if (isWord) {
            uint32_t dividend = (static_cast<uint32_t>(cpu.DX) << 16) | cpu.AX;
            uint32_t q = dividend / s;
            if (q > 0xFFFF) {
                RaiseDivideError(cpu);
                return;
            }
            cpu.AX = static_cast<uint16_t>(q);
            cpu.DX = static_cast<uint16_t>(dividend % s);
        } else {
            uint32_t q = cpu.AX / s;
            if (q > 0xFF) {
                RaiseDivideError(cpu);
                return;
            }
            cpu.AX = static_cast<uint16_t>(((cpu.AX % s) << 8) | q);
        }
        return;
    default: { // IDIV: quotient truncated toward zero, remainder with the dividend's sign
        if (s == 0) {
            RaiseDivideError(cpu);
            return;
        }
        if (isWord) {
            int64_t dividend = static_cast<int32_t>((static_cast<uint32_t>(cpu.DX) << 16) | cpu.AX);
            int64_t divisor = static_cast<int16_t>(s);
            int64_t q = dividend / divisor;
            if (q < -32768 || q > 32767) {
                RaiseDivideError(cpu);
                return;
            }
            cpu.AX = static_cast<uint16_t>(q);
            cpu.DX = static_cast<uint16_t>(dividend % divisor);
        } else {
            int32_t dividend = static_cast<int16_t>(cpu.AX);
            int32_t divisor = static_cast<int8_t>(s);
            int32_t q = dividend / divisor;
            if (q < -128 || q > 127) {
                RaiseDivideError(cpu);
                return;
            }
            int32_t rem = dividend % divisor;
            cpu.AX = static_cast<uint16_t>(((rem & 0xFF) << 8) | (q & 0xFF));
        }
        return;
    }
    }
}

void DecimalAdjust(CpuState& cpu, int isSubtract) {
    uint32_t a = cpu.AX & 0xFF;
    uint32_t b = a;
    uint32_t f = cpu.FLAGS & ~(FLAG_CF | FLAG_AF);
    if ((a & 0x0F) > 9 || (cpu.FLAGS & FLAG_AF)) {
        f |= FLAG_AF;
        // A borrow out of AL - 6 sets CF too (DAS of 00h-05h with AF); the carry out of
        // AL + 6 needs AL above 99h, which sets CF below anyway.
        if (isSubtract && a < 6) {
            f |= FLAG_CF;
        }
        b = (isSubtract ? b - 6 : b + 6) & 0xFF;
    }
    if (a > 0x99 || (cpu.FLAGS & FLAG_CF)) {
        f |= FLAG_CF;
        b = (isSubtract ? b - 0x60 : b + 0x60) & 0xFF;
    }
    cpu.AX = static_cast<uint16_t>((cpu.AX & 0xFF00) | b);
    cpu.FLAGS = static_cast<uint16_t>((f & 0xFF3B) | ResultFlagBits(b, 0));
}

void AsciiAdjust(CpuState& cpu, int isSubtract) {
    uint32_t f = cpu.FLAGS & ~(FLAG_CF | FLAG_AF);
    if ((cpu.AX & 0x0F) > 9 || (cpu.FLAGS & FLAG_AF)) {
        cpu.AX = static_cast<uint16_t>(isSubtract ? cpu.AX - 0x0106 : cpu.AX + 0x0106);
        f |= FLAG_AF | FLAG_CF;
    }
    cpu.AX &= 0xFF0F;
    cpu.FLAGS = static_cast<uint16_t>(f);
}

namespace {

// A string instruction's iterations. Without a repeat prefix one element; with one, none when
// CX is 0, else elements until CX runs out, each costing a cycle. Compare forms also stop on
// the first element whose ZF disagrees with the prefix (F3h: while equal, F2h: while not).
template <bool isCompare, typename Element>
inline void RepeatElements(CpuState& cpu, int rep, Element element) {
    if (rep == REP_NONE) {
        element();
        return;
    }
    if (cpu.CX == 0) {
        return;
    }
    const uint16_t continueZf = rep == 0xF3 ? FLAG_ZF : 0;
    do {
        element();
        cpu.cycles += 1;
        cpu.CX = static_cast<uint16_t>(cpu.CX - 1);
        if (isCompare && (cpu.FLAGS & FLAG_ZF) != continueZf) {
            return;
        }
    } while (cpu.CX != 0);
}

} // namespace

void StringOp(CpuState& cpu, int opcode, int segOverride, int rep) {
    const int isWord = opcode & 1;
    const uint16_t step = static_cast<uint16_t>((cpu.FLAGS & FLAG_DF) ? -(1 << isWord) : (1 << isWord));
    const uint16_t src = segOverride >= 0 ? SegReg(cpu, segOverride) : cpu.DS;
    switch (opcode) {
    case 0x6C: // INSB
    case 0x6D: // INSW: port DX to ES:DI, then port DX + 1 to ES:DI + 1
        RepeatElements<false>(cpu, rep, [&] {
            MemWrite8(cpu.ES, cpu.DI, PortIn(cpu.DX));
            if (isWord) {
                MemWrite8(cpu.ES, static_cast<uint16_t>(cpu.DI + 1),
                          PortIn(static_cast<uint16_t>(cpu.DX + 1)));
            }
            cpu.DI = static_cast<uint16_t>(cpu.DI + step);
        });
        return;
    case 0x6E: // OUTSB
    case 0x6F: // OUTSW
        RepeatElements<false>(cpu, rep, [&] {
            PortOut(cpu.DX, MemRead8(src, cpu.SI));
            if (isWord) {
                PortOut(static_cast<uint16_t>(cpu.DX + 1),
                        MemRead8(src, static_cast<uint16_t>(cpu.SI + 1)));
            }
            cpu.SI = static_cast<uint16_t>(cpu.SI + step);
        });
        return;
    case 0xA4: // MOVSB
        RepeatElements<false>(cpu, rep, [&] {
            MemWrite8(cpu.ES, cpu.DI, MemRead8(src, cpu.SI));
            cpu.SI = static_cast<uint16_t>(cpu.SI + step);
            cpu.DI = static_cast<uint16_t>(cpu.DI + step);
        });
        return;
    case 0xA5: // MOVSW
        RepeatElements<false>(cpu, rep, [&] {
            MemWrite16(cpu.ES, cpu.DI, MemRead16(src, cpu.SI));
            cpu.SI = static_cast<uint16_t>(cpu.SI + step);
            cpu.DI = static_cast<uint16_t>(cpu.DI + step);
        });
        return;
    case 0xA6: // CMPSB
    case 0xA7: // CMPSW
        RepeatElements<true>(cpu, rep, [&] {
            uint32_t t = isWord ? MemRead16(src, cpu.SI) : MemRead8(src, cpu.SI);
            uint32_t u = isWord ? MemRead16(cpu.ES, cpu.DI) : MemRead8(cpu.ES, cpu.DI);
            Alu(cpu, ALU_CMP, t, u, isWord);
            cpu.SI = static_cast<uint16_t>(cpu.SI + step);
            cpu.DI = static_cast<uint16_t>(cpu.DI + step);
        });
        return;
    case 0xAA: // STOSB
        RepeatElements<false>(cpu, rep, [&] {
            MemWrite8(cpu.ES, cpu.DI, static_cast<uint8_t>(cpu.AX));
            cpu.DI = static_cast<uint16_t>(cpu.DI + step);
        });
        return;
    case 0xAB: // STOSW
        RepeatElements<false>(cpu, rep, [&] {
            MemWrite16(cpu.ES, cpu.DI, cpu.AX);
            cpu.DI = static_cast<uint16_t>(cpu.DI + step);
        });
        return;
    case 0xAC: // LODSB
        RepeatElements<false>(cpu, rep, [&] {
            cpu.AX = static_cast<uint16_t>((cpu.AX & 0xFF00) | MemRead8(src, cpu.SI));
            cpu.SI = static_cast<uint16_t>(cpu.SI + step);
        });
        return;
    case 0xAD: // LODSW
        RepeatElements<false>(cpu, rep, [&] {
            cpu.AX = MemRead16(src, cpu.SI);
            cpu.SI = static_cast<uint16_t>(cpu.SI + step);
        });
        return;
    case 0xAE: // SCASB
    case 0xAF: // SCASW
        RepeatElements<true>(cpu, rep, [&] {
            uint32_t u = isWord ? MemRead16(cpu.ES, cpu.DI) : MemRead8(cpu.ES, cpu.DI);
            Alu(cpu, ALU_CMP, isWord ? cpu.AX : cpu.AX & 0xFFu, u, isWord);
            cpu.DI = static_cast<uint16_t>(cpu.DI + step);
        });
        return;
    default:
        return;
    }
}
