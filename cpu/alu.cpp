#include "cpu/alu.h"

namespace {

// Entry r: PF when the low 8 bits of r hold an even number of 1 bits, ZF when r is 0, SF when
// the top bit of the byte or word is set. The word table takes PF from the byte table, which
// keeps its build within what compilers allow a constant expression.
constexpr std::array<uint8_t, 0x100> MakeByteResultFlags() {
    std::array<uint8_t, 0x100> table{};
    for (uint32_t r = 0; r < 0x100; r++) {
        uint32_t parity = r ^ (r >> 4); // bit 0 ends up as the XOR of all eight bits
        parity ^= parity >> 2;
        parity ^= parity >> 1;
        table[r] = static_cast<uint8_t>(((parity & 1) == 0 ? FLAG_PF : 0) | (r == 0 ? FLAG_ZF : 0) |
                                        (r & FLAG_SF));
    }
    return table;
}

constexpr std::array<uint8_t, 0x10000>
MakeWordResultFlags(const std::array<uint8_t, 0x100>& bytes) {
    std::array<uint8_t, 0x10000> table{};
    for (uint32_t r = 0; r < 0x10000; r++) {
        table[r] = static_cast<uint8_t>((bytes[r & 0xFF] & FLAG_PF) | ((r >> 8) & FLAG_SF));
    }
    table[0] |= FLAG_ZF;
    return table;
}

} // namespace

constexpr std::array<uint8_t, 0x100> ResultFlagsByte = MakeByteResultFlags();
constexpr std::array<uint8_t, 0x10000> ResultFlagsWord = MakeWordResultFlags(ResultFlagsByte);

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
    case 4: // SHL, SHR, SAR: a constant kind each, so that each gets its own straight line
    case 6:
        return ShiftBits(cpu, 4, v, count, isWord);
    case 5:
        return ShiftBits(cpu, 5, v, count, isWord);
    default:
        return ShiftBits(cpu, 7, v, count, isWord);
    }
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

// The iterations of a repeated string instruction: none when CX is 0, else elements until CX
// runs out, each costing a cycle. Compare forms also stop on the first element whose ZF
// disagrees with the prefix (F3h: while equal, F2h: while not).
template <int opcode> void RepeatElements(CpuState& cpu, uint16_t src, uint16_t step, int rep) {
    constexpr bool isCompare = opcode == 0xA6 || opcode == 0xA7 || opcode == 0xAE || opcode == 0xAF;
    if (cpu.CX == 0) {
        return;
    }
    const uint16_t continueZf = rep == 0xF3 ? FLAG_ZF : 0;
    do {
        StringElement(cpu, opcode, src, step);
        cpu.cycles += 1;
        cpu.CX = static_cast<uint16_t>(cpu.CX - 1);
        if (isCompare && (cpu.FLAGS & FLAG_ZF) != continueZf) {
            return;
        }
    } while (cpu.CX != 0);
}

} // namespace

void StringOpRepeated(CpuState& cpu, int opcode, int segOverride, int rep) {
    const uint16_t step = StringStep(cpu, 1 + (opcode & 1));
    const uint16_t src = segOverride >= 0 ? SegReg(cpu, segOverride) : cpu.DS;
    switch (opcode) {
    case 0x6C:
        return RepeatElements<0x6C>(cpu, src, step, rep);
    case 0x6D:
        return RepeatElements<0x6D>(cpu, src, step, rep);
    case 0x6E:
        return RepeatElements<0x6E>(cpu, src, step, rep);
    case 0x6F:
        return RepeatElements<0x6F>(cpu, src, step, rep);
    case 0xA4:
        return RepeatElements<0xA4>(cpu, src, step, rep);
    case 0xA5:
        return RepeatElements<0xA5>(cpu, src, step, rep);
    case 0xA6:
        return RepeatElements<0xA6>(cpu, src, step, rep);
    case 0xA7:
        return RepeatElements<0xA7>(cpu, src, step, rep);
    case 0xAA:
        return RepeatElements<0xAA>(cpu, src, step, rep);
    case 0xAB:
        return RepeatElements<0xAB>(cpu, src, step, rep);
    case 0xAC:
        return RepeatElements<0xAC>(cpu, src, step, rep);
    case 0xAD:
        return RepeatElements<0xAD>(cpu, src, step, rep);
    case 0xAE:
        return RepeatElements<0xAE>(cpu, src, step, rep);
    case 0xAF:
        return RepeatElements<0xAF>(cpu, src, step, rep);
    default:
        return;
    }
}
