/*
 * Turns one decoded instruction into the text of C++ statements that act on cpu, appended to the
 * caller's string. FlagsSet and FlagsSeen tell which flags an instruction overwrites and which it
 * may read, and the flagsUsed mask given to EmitInstruction then decides between a call that works
 * out flags and a plain expression that does not. SegmentsLoaded and SegmentCopies do the same for
 * segment registers: a register that no instruction of the block loads can be read from a local
 * copy. The heldSegments mask must be the same for EmitInstruction and SegmentCopies, or the
 * statements name copies that are not declared. EmitInstruction builds its text through Writer,
 * and its result says whether that text ends by returning from the block.
 */
#include "emit.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

namespace {

// Bit 0 of FLAGS, the same bit the flagless ADC and SBB forms read as cpu.FLAGS & 1.
constexpr int FLAG_CARRY = 0x0001;

// In the order of the machine encoding, since the low three opcode bits and the reg and rm fields
// index it directly.
const char* const REG16[8] = {"cpu.AX", "cpu.CX", "cpu.DX", "cpu.BX",
                              "cpu.SP", "cpu.BP", "cpu.SI", "cpu.DI"};
// Indexed by the segment number of the encoding, which is also the bit number in heldSegments. For
// the one-byte pushes and pops it is the opcode shifted right by 3: 0x1E gives 3, DS.
const char* const SEGREG[4] = {"cpu.ES", "cpu.CS", "cpu.SS", "cpu.DS"};
// The block's copies of the segment registers that none of its instructions loads.
const char* const SEGMENT_COPY[4] = {"es", "cs", "ss", "ds"};
// Indexed by opcode >> 3 below 0x40 and by the reg field for 0x80 to 0x83: 0x2B >> 3 is 5,
// ALU_SUB.
const char* const ALU_NAMES[8] = {"ALU_ADD", "ALU_OR",  "ALU_ADC", "ALU_SBB",
                                  "ALU_AND", "ALU_SUB", "ALU_XOR", "ALU_CMP"};

// Takes C strings for %s, so a std::string needs c_str(). The result is cut at 511 characters,
// enough for one statement but not for a whole block.
std::string Format(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// At least four digits, more when the value needs them. A sign-extended immediate therefore has to
// be masked to its operand size before it comes here.
std::string Hex(uint32_t v) {
    return Format("0x%04X", v);
}

// The statements of one instruction, each on a line of its own.
struct Writer {
    // Both are references, so a Writer must not outlive the instruction or the string it appends
    // to.
    const Instruction& in;
    std::string& out;
    // Bit n set means segment n is read from its local copy. Bit 1 has no effect, because CS is
    // written as a constant.
    int heldSegments;

    void Line(const std::string& text) {
        out += "    ";
        out += text;
        out += "\n";
    }

    // The code segment is the block's own: a known value.
    std::string SegValue(int n) const {
        // This ties the emitted text to the segment it was decoded from: the same bytes run under
        // another CS would need other text.
        if (n == 1) {
            return Hex(in.segment);
        }
        // With heldSegments 0x8, segment 3 becomes ds while segment 0 stays cpu.ES.
        return (heldSegments >> n) & 1 ? SEGMENT_COPY[n] : SEGREG[n];
    }

    // An expression to read the register. Byte registers follow the encoding, where 0 to 3 are the
    // low halves and 4 to 7 the high ones, so AH is 4.
    std::string Reg(int isWord, int n) const {
        return isWord ? std::string(REG16[n]) : Format("Reg8(cpu, %d)", n);
    }
    // A whole statement, semicolon included. The cast cuts the value to the register's width, so
    // callers may pass sums and differences that run past it.
    std::string SetReg(int isWord, int n, const std::string& v) const {
        return isWord ? Format("%s = static_cast<uint16_t>(%s);", REG16[n], v.c_str())
                      : Format("Reg8(cpu, %d) = static_cast<uint8_t>(%s);", n, v.c_str());
    }

    int IsRegister() const { return in.mod == 3; }

    // Declares s and o, the memory operand's segment and offset, as the interpreter works them
    // out before the instruction acts.
    void Address(int needsSegment = 1) {
        // A register operand has no address, and ReadRm and WriteRm do not mention s and o for it.
        if (IsRegister()) {
            return;
        }
        // Indexed by rm. The BP entry at 6 holds for mod 1 and 2 only; mod 0 with rm 6 is a bare
        // 16-bit address and is handled before the table is used.
        static const char* const BASES[8] = {
            "cpu.BX + cpu.SI", "cpu.BX + cpu.DI", "cpu.BP + cpu.SI", "cpu.BP + cpu.DI",
            "cpu.SI",          "cpu.DI",          "cpu.BP",          "cpu.BX"};
        std::string offset;
        if (in.mod == 0 && in.rm == 6) {
            offset = Hex(in.displacement);
        } else if (in.mod == 0 || in.displacement == 0) {
            offset = Format("static_cast<uint16_t>(%s)", BASES[in.rm]);
        } else {
            // The cast wraps the sum inside the segment: BX 0xFFFF with displacement 2 gives
            // offset 1. A negative displacement arrives sign-extended and relies on the same wrap.
            offset = Format("static_cast<uint16_t>(%s + %s)", BASES[in.rm],
                            Hex(in.displacement).c_str());
        }
        // Addresses built on BP default to SS, the others to DS, and an override prefix beats
        // both. The bare address of mod 0 rm 6 does not involve BP and so stays with DS.
        const int onStack = in.rm == 2 || in.rm == 3 || (in.rm == 6 && in.mod != 0);
        std::string segment = SegValue(in.segOverride >= 0 ? in.segOverride : onStack ? 2 : 3);
        // LEA passes 0: it uses the offset alone, and s would be declared for nothing.
        if (needsSegment) {
            Line("const uint16_t s = " + segment + ";");
        }
        Line("const uint16_t o = " + offset + ";");
    }

    // For a memory operand Address must have been called first, as the text names s and o. Each
    // place the expression is pasted performs a read, so it belongs in the output once per
    // instruction.
    std::string ReadRm(int isWord) const {
        if (IsRegister()) {
            return Reg(isWord, in.rm);
        }
        return isWord ? "BlockRead16(s, o)" : "BlockRead8(s, o)";
    }
    // A whole statement, with the same need for a prior Address as ReadRm.
    std::string WriteRm(int isWord, const std::string& v) const {
        if (IsRegister()) {
            return SetReg(isWord, in.rm, v);
        }
        return isWord ? Format("BlockWrite16(s, o, static_cast<uint16_t>(%s));", v.c_str())
                      : Format("BlockWrite8(s, o, static_cast<uint8_t>(%s));", v.c_str());
    }
    // For instructions without a ModRM byte, where no base register can turn the default from DS
    // to SS.
    std::string SourceSegment() const { return SegValue(in.segOverride >= 0 ? in.segOverride : 3); }

    // Ends the emitted code with the place to go on at. The 1 is EmitInstruction's own result, so
    // callers can return this call directly.
    int Goto(uint16_t ip) {
        Line(Format("cpu.IP = %s;", Hex(ip).c_str()));
        Line("return 1;");
        return 1;
    }
    int GotoFar(uint16_t segment, uint16_t ip) {
        Line(Format("cpu.CS = %s;", Hex(segment).c_str()));
        return Goto(ip);
    }
    // A string instruction without a repeat prefix, written out as StringOp's one element
    // does it: the source read before the destination, then SI and DI stepped by +-1 or +-2.
    void SingleString() {
        const uint8_t op = in.opcode;
        const int isWord = op & 1;
        const std::string read = isWord ? "BlockRead16(" : "BlockRead8(";
        const std::string write = isWord ? "BlockWrite16(" : "BlockWrite8(";
        const std::string source = SourceSegment();
        // The destination is always ES:DI; an override prefix moves only the source.
        const std::string es = SegValue(0);
        const char* accumulator = isWord ? "cpu.AX" : "(cpu.AX & 0xFFu)";
        switch (op & 0xFE) {
        case 0xA4: // MOVS
            Line(write + es + ", cpu.DI, " + read + source + ", cpu.SI));");
            break;
        case 0xA6: // CMPS: flags of source - destination
            // Two statements fix the order of the reads. As arguments of one call they could be
            // evaluated in either order.
            Line("const uint32_t t = " + read + source + ", cpu.SI);");
            Line("const uint32_t u = " + read + es + ", cpu.DI);");
            Line(Format("Alu(cpu, ALU_CMP, t, u, %d);", isWord));
            break;
        case 0xAA: // STOS
            Line(write + es + ", cpu.DI, " + (isWord ? "cpu.AX" : "static_cast<uint8_t>(cpu.AX)") +
                 ");");
            break;
        case 0xAC: // LODS
            Line(isWord ? "cpu.AX = BlockRead16(" + source + ", cpu.SI);"
                        : "Reg8(cpu, 0) = BlockRead8(" + source + ", cpu.SI);");
            break;
        default: // SCAS: flags of the accumulator - destination
            Line("const uint32_t u = " + read + es + ", cpu.DI);");
            Line(Format("Alu(cpu, ALU_CMP, %s, u, %d);", accumulator, isWord));
            break;
        }
        // From DF, which CMPS and SCAS leave as it was.
        Line(Format("const uint16_t step = StringStep(cpu, %d);", 1 + isWord));
        // STOS and SCAS have no source in memory and leave SI alone. A downward step relies on
        // 16-bit wrap: 0x0010 plus 0xFFFF is cut to 0x000F.
        if ((op & 0xFE) == 0xA4 || (op & 0xFE) == 0xA6 || (op & 0xFE) == 0xAC) {
            Line("cpu.SI = static_cast<uint16_t>(cpu.SI + step);");
        }
        // LODS has no destination in memory, so DI stays.
        if ((op & 0xFE) != 0xAC) {
            Line("cpu.DI = static_cast<uint16_t>(cpu.DI + step);");
        }
    }

    void Interrupt(const std::string& vector) {
        // IP moves past the instruction before the interrupt is entered, so that the handler
        // returns to what follows. The vector is pasted as text, and callers must return 1
        // themselves.
        Line(Format("cpu.IP = %s;", Hex(in.Next()).c_str()));
        Line("EnterInterrupt(cpu, " + vector + ");");
        Line("return 1;");
    }
};

} // namespace

// SHL, SHR, SAR by a count that is not 0: these set every arithmetic flag and read none.
int IsConstantShift(const Instruction& in) {
    const uint8_t op = in.opcode;
    // The 80186 uses only the low five bits of an immediate count, so C1 with 0x20 shifts by 0,
    // leaves the flags alone and must not pass the test below. D0 and D1 shift by 1.
    const int count = op <= 0xC1 ? static_cast<int>(in.immediate & 0x1F) : 1;
    // Rotates (reg 0 to 3) are out because they keep some flags, and D2 and D3 because CL may be 0
    // at run time. Reg 6 acts as a second SHL.
    return (op == 0xC0 || op == 0xC1 || op == 0xD0 || op == 0xD1) && in.reg >= 4 && count != 0;
}

// Names only flags that are overwritten whatever the operands hold. Instructions that change flags
// in other ways, such as F6, F7 or a shift by CL, report 0, the cautious answer: earlier flags
// then still count as needed.
int FlagsSet(const Instruction& in) {
    const uint8_t op = in.opcode;
    // The test on the low three bits keeps the eight ALU groups and drops 6 and 7, where segment
    // pushes and pops, prefixes and the decimal adjusts sit.
    if ((op < 0x40 && (op & 7) < 6) || (op >= 0x80 && op <= 0x85) || op == 0xA8 || op == 0xA9) {
        return ARITHMETIC_FLAGS;
    }
    // INC and DEC keep CF, so a carry made before them may still be read after them and has to
    // stay out of the mask.
    if (op >= 0x40 && op <= 0x4F) {
        return ARITHMETIC_FLAGS & ~FLAG_CARRY;
    }
    if (IsConstantShift(in)) {
        return ARITHMETIC_FLAGS;
    }
    return 0;
}

// The opposite caution to FlagsSet: an opcode not known to ignore the flags counts as reading all
// the arithmetic ones.
int FlagsSeen(const Instruction& in) {
    const uint8_t op = in.opcode;
    if (op < 0x40 && (op & 7) < 6) {
        const int alu = op >> 3;
        return alu == 2 || alu == 3 ? FLAG_CARRY : 0; // ADC, SBB
    }
    if ((op >= 0x80 && op <= 0x83)) {
        return in.reg == 2 || in.reg == 3 ? FLAG_CARRY : 0;
    }
    if (IsConstantShift(in)) {
        return 0;
    }
    // INC and DEC (0x40 to 0x4F) belong here although CF passes through them, because FlagsSet
    // already leaves CF out of what they overwrite. A load of CS is excluded: it ends the block,
    // and the flags go out with it.
    if ((op >= 0x40 && op <= 0x5F) || (op >= 0x84 && op <= 0x8D) || op == 0x8F ||
        (op >= 0x90 && op <= 0x99) || (op >= 0xA0 && op <= 0xA5) || op == 0xA8 || op == 0xA9 ||
        (op >= 0xAA && op <= 0xAD) || (op >= 0xB0 && op <= 0xBF) || op == 0xC4 || op == 0xC5 ||
        op == 0xC6 || op == 0xC7 || op == 0xC9 || op == 0xD7 || op == 0xFC || op == 0xFD ||
        op == 0x06 || op == 0x0E || op == 0x16 || op == 0x1E || op == 0x07 || op == 0x17 ||
        op == 0x1F || (op == 0x8E && (in.reg & 3) != 1)) {
        return 0; // moves, the stack, loads: no flag goes in
    }
    return ARITHMETIC_FLAGS; // anything else may look, or let an interrupt see them
}

// A mask numbered like heldSegments. A segment reported by an instruction of a block must not be
// held in that block.
int SegmentsLoaded(const Instruction& in) {
    switch (in.opcode) {
    case 0x07:
    case 0x17:
    case 0x1F:
        // 0x07, 0x17 and 0x1F shift down to 0, 2 and 3: ES, SS and DS.
        return 1 << (in.opcode >> 3);
    case 0x8E:
        return 1 << (in.reg & 3);
    case 0xC4:
        return 1 << 0;
    case 0xC5:
        return 1 << 3;
    default:
        return 0;
    }
}

// Declarations to be placed ahead of body, which must already hold the finished statements, since
// they are searched for the names.
std::string SegmentCopies(int heldSegments, const std::string& body) {
    std::string out;
    // The cast matters because isalnum is undefined for negative char values.
    auto isName = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    // CS is left out, as SegValue writes it as a number.
    for (int n : {0, 2, 3}) {
        if (((heldSegments >> n) & 1) == 0) {
            continue;
        }
        // Only a copy the statements use, as a whole name.
        for (size_t at = body.find(SEGMENT_COPY[n]); at != std::string::npos;
             at = body.find(SEGMENT_COPY[n], at + 1)) {
            // SetResultFlags, for example, contains es inside a longer name and must not count.
            // The 2 is the length of the copies' names, so a longer name would need another test.
            if ((at == 0 || !isName(body[at - 1])) &&
                (at + 2 >= body.size() || !isName(body[at + 2]))) {
                out += Format("    const uint16_t %s = %s;\n", SEGMENT_COPY[n], SEGREG[n]);
                break;
            }
        }
    }
    return out;
}

// Returns 1 when the text ends in a return on every path, 0 when control may run on into the next
// instruction's statements. flagsUsed holds the flags still needed after this instruction; 0
// selects the forms without flags. The statements declare fixed names such as s, o, r and v, so
// the text of two instructions cannot share one scope.
int EmitInstruction(const Instruction& in, int isLast, int flagsUsed, int heldSegments,
                    std::string& out) {
    Writer w{in, out, heldSegments};
    const uint8_t op = in.opcode;
    const uint16_t next = in.Next();
    const int isWord = op & 1;
    // Without flags: the result alone, with the operands read as the instruction reads them
    // (a read of the VGA window has effects of its own).
    auto plain = [&](int alu, const std::string& a, const std::string& b) {
        // Indexed like ALU_NAMES. The operands are pasted without parentheses, so they must be
        // single names, numbers or calls. CMP has no result, and callers handle it before they get
        // here.
        static const char* const FORMS[8] = {"%s + %s",
                                             "%s | %s",
                                             "%s + %s + (cpu.FLAGS & 1)",
                                             "%s - %s - (cpu.FLAGS & 1)",
                                             "%s & %s",
                                             "%s - %s",
                                             "%s ^ %s",
                                             ""};
        return Format(FORMS[alu], a.c_str(), b.c_str());
    };
    // Keeps a memory read whose value is not needed: CMP AX,BX emits nothing, but CMP AX,[BX]
    // still emits its BlockRead16.
    auto discard = [&](const std::string& operand) {
        if (operand.find("BlockRead") != std::string::npos) {
            w.Line("static_cast<void>(" + operand + ");");
        }
    };

    if (op < 0x40 && (op & 7) < 6 && flagsUsed == 0) {
        const int alu = op >> 3;
        // 0 and 1 have r/m as destination, 2 and 3 the register, 4 and 5 the accumulator with an
        // immediate; odd forms are 16-bit.
        const int form = op & 7;
        const int wide = form & 1;
        if (form >= 4) {
            if (alu != 7) {
                // Whole AX serves the byte form too, as SetReg keeps only the low byte: ADD AL,5
                // with AX 0x12FE makes 0x1303, and 0x03 goes to AL with AH untouched.
                w.Line(w.SetReg(wide, 0, plain(alu, "cpu.AX", Hex(in.immediate))));
            }
            return 0;
        }
        w.Address();
        std::string a = form <= 1 ? w.ReadRm(wide) : w.Reg(wide, in.reg);
        std::string b = form <= 1 ? w.Reg(wide, in.reg) : w.ReadRm(wide);
        if (alu == 7) {
            // Whichever side r/m is on, it is the only operand that can be in memory.
            discard(form <= 1 ? a : b);
        } else if (form <= 1) {
            w.Line("const uint32_t r = " + plain(alu, a, b) + ";");
            w.Line(w.WriteRm(wide, "r"));
        } else {
            w.Line(w.SetReg(wide, in.reg, plain(alu, a, b)));
        }
        return 0;
    }
    if (op >= 0x80 && op <= 0x83 && flagsUsed == 0) {
        const int wide = op == 0x81 || op == 0x83;
        w.Address();
        if (in.reg == 7) {
            discard(w.ReadRm(wide));
        } else {
            // The mask cuts a sign-extended byte to the operand size: 0x83 with byte 0xFE adds
            // 0xFFFE, which wraps to subtracting 2.
            w.Line("const uint32_t r = " +
                   plain(in.reg, w.ReadRm(wide), Hex(in.immediate & (wide ? 0xFFFF : 0xFF))) + ";");
            w.Line(w.WriteRm(wide, "r"));
        }
        return 0;
    }
    if ((op == 0x84 || op == 0x85) && flagsUsed == 0) {
        w.Address();
        discard(w.ReadRm(isWord));
        return 0;
    }
    // Neither operand is in memory, so without flags nothing is left to do.
    if ((op == 0xA8 || op == 0xA9) && flagsUsed == 0) {
        return 0;
    }
    if (IsConstantShift(in) && flagsUsed == 0) {
        const uint32_t count = op <= 0xC1 ? in.immediate & 0x1F : 1;
        const uint32_t mask = isWord ? 0xFFFF : 0xFF;
        w.Address();
        w.Line("const uint32_t v = " + w.ReadRm(isWord) + ";");
        std::string r;
        if (in.reg == 5) {
            // No mask is needed: v fits in 16 bits, a right shift cannot widen it, and a count up
            // to 31 is defined for 32 bits.
            r = Format("v >> %u", count);
        } else if (in.reg == 7) {
            // From the operand's width on, SAR gives just copies of the sign, so the count is
            // capped there. A word 0x8000 shifted by 20 becomes a shift by 16, which gives -1 and,
            // masked, 0xFFFF.
            const uint32_t width = isWord ? 16 : 8;
            r = Format("static_cast<uint32_t>(static_cast<%s>(v) >> %u) & %s",
                       isWord ? "int16_t" : "int8_t", count < width ? count : width,
                       Hex(mask).c_str());
        } else {
            r = Format("(v << %u) & %s", count, Hex(mask).c_str());
        }
        w.Line(w.WriteRm(isWord, r));
        return 0;
    }
    if (op >= 0x40 && op <= 0x4F && flagsUsed == 0) {
        w.Line(Format("%s = static_cast<uint16_t>(%s %s 1);", REG16[op & 7], REG16[op & 7],
                      op & 8 ? "-" : "+"));
        return 0;
    }

    if (op < 0x40 && (op & 7) < 6) {
        const int alu = op >> 3;
        const int form = op & 7;
        const int wide = form & 1;
        if (form >= 4) {
            // AL is masked out of AX here, while the form without flags could leave AH in and let
            // the cast drop it.
            std::string r =
                Format("Alu(cpu, %s, %s, %s, %d)", ALU_NAMES[alu],
                       wide ? "cpu.AX" : "cpu.AX & 0xFFu", Hex(in.immediate).c_str(), wide);
            w.Line(alu == 7 ? r + ";" : w.SetReg(wide, 0, r));
            return 0;
        }
        w.Address();
        std::string a = form <= 1 ? w.ReadRm(wide) : w.Reg(wide, in.reg);
        std::string b = form <= 1 ? w.Reg(wide, in.reg) : w.ReadRm(wide);
        // At most one of a and b reads memory, so the unspecified order of argument evaluation
        // does no harm.
        std::string r =
            Format("Alu(cpu, %s, %s, %s, %d)", ALU_NAMES[alu], a.c_str(), b.c_str(), wide);
        if (alu == 7) {
            w.Line(r + ";");
        } else if (form <= 1) {
            w.Line("const uint32_t r = " + r + ";");
            w.Line(w.WriteRm(wide, "r"));
        } else {
            w.Line(w.SetReg(wide, in.reg, r));
        }
        return 0;
    }
    if (op >= 0x40 && op <= 0x4F) {
        const char* reg = REG16[op & 7];
        // The third argument is 0 for INC and 1 for DEC, the same numbers the reg field gives for
        // 0xFE and 0xFF.
        w.Line(
            Format("%s = static_cast<uint16_t>(IncDec(cpu, %s, %d, 1));", reg, reg, (op >> 3) & 1));
        return 0;
    }
    if (op >= 0x50 && op <= 0x57) {
        w.Line(Format("BlockPush(cpu, %s);", REG16[op & 7]));
        return 0;
    }
    if (op >= 0x58 && op <= 0x5F) {
        // The assignment comes after the pop's own change of SP, so for POP SP the popped value is
        // the one that stays.
        w.Line(Format("%s = BlockPop(cpu);", REG16[op & 7]));
        return 0;
    }
    if (op >= 0x70 && op <= 0x7F) {
        // IP is set on both ways out, as a conditional jump always ends the block. The low four
        // opcode bits are the condition number.
        w.Line(Format("cpu.IP = TestCondition(cpu, %d) ? %s : %s;", op & 15, Hex(in.target).c_str(),
                      Hex(next).c_str()));
        w.Line("return 1;");
        return 1;
    }
    if (op >= 0x91 && op <= 0x97) {
        w.Line(Format("const uint16_t v = %s;", REG16[op & 7]));
        w.Line(Format("%s = cpu.AX;", REG16[op & 7]));
        w.Line("cpu.AX = v;");
        return 0;
    }
    if (op >= 0xB0 && op <= 0xB7) {
        w.Line(Format("Reg8(cpu, %d) = %s;", op & 7, Format("0x%02X", in.immediate).c_str()));
        return 0;
    }
    if (op >= 0xB8 && op <= 0xBF) {
        w.Line(Format("%s = %s;", REG16[op & 7], Hex(in.immediate).c_str()));
        return 0;
    }
    if (op >= 0xD8 && op <= 0xDF) {
        return 0; // no coprocessor: the operand is not even read
    }

    // Reached by opcodes that have one form whatever flagsUsed says, and by the ALU, TEST and
    // constant shift opcodes when some of their flags are needed.
    switch (op) {
    case 0x06:
    case 0x0E:
    case 0x16:
    case 0x1E:
        w.Line("BlockPush(cpu, " + w.SegValue(op >> 3) + ");");
        return 0;
    case 0x07:
    case 0x17:
    case 0x1F:
        // Segment loads go to the cpu field, not to a copy. Were the register also held, later
        // statements would go on using the old value.
        w.Line(Format("%s = BlockPop(cpu);", SEGREG[op >> 3]));
        return 0;
    case 0x27:
    case 0x2F:
        w.Line(Format("DecimalAdjust(cpu, %d);", op == 0x2F));
        return 0;
    case 0x37:
    case 0x3F:
        w.Line(Format("AsciiAdjust(cpu, %d);", op == 0x3F));
        return 0;
    case 0x60:
        // PUSHA stores SP as it was before its first push, so it is saved before the pushes move
        // it.
        w.Line("const uint16_t sp = cpu.SP;");
        w.Line("BlockPush(cpu, cpu.AX);");
        w.Line("BlockPush(cpu, cpu.CX);");
        w.Line("BlockPush(cpu, cpu.DX);");
        w.Line("BlockPush(cpu, cpu.BX);");
        w.Line("BlockPush(cpu, sp);");
        w.Line("BlockPush(cpu, cpu.BP);");
        w.Line("BlockPush(cpu, cpu.SI);");
        w.Line("BlockPush(cpu, cpu.DI);");
        return 0;
    case 0x61:
        w.Line("cpu.DI = BlockPop(cpu);");
        w.Line("cpu.SI = BlockPop(cpu);");
        w.Line("cpu.BP = BlockPop(cpu);");
        // The stored SP is popped and dropped; SP ends up right through the pops themselves.
        w.Line("BlockPop(cpu);");
        w.Line("cpu.BX = BlockPop(cpu);");
        w.Line("cpu.DX = BlockPop(cpu);");
        w.Line("cpu.CX = BlockPop(cpu);");
        w.Line("cpu.AX = BlockPop(cpu);");
        return 0;
    case 0x68:
    case 0x6A:
        w.Line("BlockPush(cpu, " + Hex(in.immediate & 0xFFFF) + ");");
        return 0;
    case 0x69:
    case 0x6B:
        w.Address();
        // The product of two signed 16-bit values fits in 32 bits. CF and OF are set when it does
        // not fit in 16: 300 * 200 is 60000, which reads back as -5536.
        w.Line("const int32_t p = static_cast<int16_t>(" + w.ReadRm(1) + ") * " +
               Format("%d", static_cast<int16_t>(in.immediate)) + ";");
        w.Line(Format("%s = static_cast<uint16_t>(p);", REG16[in.reg]));
        w.Line("cpu.FLAGS &= static_cast<uint16_t>(~(FLAG_CF | FLAG_OF));");
        w.Line("if (p != static_cast<int16_t>(p)) {");
        w.Line("    cpu.FLAGS |= FLAG_CF | FLAG_OF;");
        w.Line("}");
        return 0;
    case 0x6C:
    case 0x6D:
    case 0x6E:
    case 0x6F:
        // Port string instructions go through StringOp with or without a repeat prefix and, like
        // other port accesses, end the block.
        w.Line(Format("StringOp(cpu, 0x%02X, %d, 0x%02X);", op, in.segOverride, in.rep));
        return w.Goto(next);
    case 0x80:
    case 0x81:
    case 0x82:
    case 0x83: {
        const int wide = op == 0x81 || op == 0x83;
        w.Address();
        std::string r =
            Format("Alu(cpu, %s, %s, %s, %d)", ALU_NAMES[in.reg], w.ReadRm(wide).c_str(),
                   Hex(in.immediate & (wide ? 0xFFFF : 0xFF)).c_str(), wide);
        if (in.reg == 7) {
            w.Line(r + ";");
        } else {
            w.Line("const uint32_t r = " + r + ";");
            w.Line(w.WriteRm(wide, "r"));
        }
        return 0;
    }
    case 0x84:
    case 0x85:
        w.Address();
        w.Line(Format("Alu(cpu, ALU_AND, %s, %s, %d);", w.ReadRm(isWord).c_str(),
                      w.Reg(isWord, in.reg).c_str(), isWord));
        return 0;
    case 0x86:
    case 0x87:
        w.Address();
        // v keeps the old r/m value, since the next statement overwrites it with the register.
        w.Line("const uint32_t v = " + w.ReadRm(isWord) + ";");
        w.Line(w.WriteRm(isWord, w.Reg(isWord, in.reg)));
        w.Line(w.SetReg(isWord, in.reg, "v"));
        return 0;
    case 0x88:
    case 0x89:
        w.Address();
        w.Line(w.WriteRm(isWord, w.Reg(isWord, in.reg)));
        return 0;
    case 0x8A:
    case 0x8B:
        w.Address();
        w.Line(w.SetReg(isWord, in.reg, w.ReadRm(isWord)));
        return 0;
    case 0x8C:
        w.Address();
        w.Line(w.WriteRm(1, w.SegValue(in.reg & 3)));
        return 0;
    case 0x8D:
        // Needs a memory operand: with mod 3 no o is declared for the next statement to copy.
        w.Address(0);
        w.Line(Format("%s = o;", REG16[in.reg]));
        return 0;
    case 0x8E:
        w.Address();
        w.Line(Format("%s = static_cast<uint16_t>(%s);", SEGREG[in.reg & 3], w.ReadRm(1).c_str()));
        if ((in.reg & 3) == 1) {
            return w.Goto(next); // the next instruction comes from the new code segment
        }
        return 0;
    case 0x8F:
        // The pop comes before the write, so a register form that names SP ends with the popped
        // value.
        w.Line("const uint16_t v = BlockPop(cpu);");
        w.Address();
        w.Line(w.WriteRm(1, "v"));
        return 0;
    case 0x90:
    case 0x9B:
        return 0;
    case 0x98:
        // The inner cast takes AL alone and the widening copies its sign: AX 0x1280 becomes
        // 0xFF80.
        w.Line("cpu.AX = static_cast<uint16_t>(static_cast<int8_t>(cpu.AX));");
        return 0;
    case 0x99:
        w.Line("cpu.DX = (cpu.AX & 0x8000) ? 0xFFFF : 0x0000;");
        return 0;
    case 0x9A:
        // Segment first, then offset, so that a far return pops IP before CS. Both are known
        // numbers here.
        w.Line("BlockPush(cpu, " + Hex(in.segment) + ");");
        w.Line("BlockPush(cpu, " + Hex(next) + ");");
        return w.GotoFar(in.farSegment, in.target);
    case 0x9C:
        // Bit 1 is pushed as 1, and bits 3, 5 and 12 to 15 as 0. POPF and IRET apply the same mask
        // to what they pop.
        w.Line("BlockPush(cpu, static_cast<uint16_t>((cpu.FLAGS & 0x0FD5) | 0x0002));");
        return 0;
    case 0x9D:
        w.Line("cpu.FLAGS = static_cast<uint16_t>((BlockPop(cpu) & 0x0FD5) | 0x0002);");
        // The popped word may switch interrupts on, so the block ends here and the run loop is
        // asked to look for a waiting one.
        w.Line("cpu.irqCheck = 1;");
        return w.Goto(next);
    case 0x9E:
        // SF, ZF, AF, PF and CF come from AH; the high byte of FLAGS, with OF, DF and IF, stays.
        w.Line("cpu.FLAGS = static_cast<uint16_t>((cpu.FLAGS & 0xFF02) | ((cpu.AX >> 8) & 0xD5) | "
               "0x0002);");
        return 0;
    case 0x9F:
        w.Line("Reg8(cpu, 4) = static_cast<uint8_t>(cpu.FLAGS | 0x02);");
        return 0;
    case 0xA0:
        // 0xA0 to 0xA3 have no ModRM byte, and their address is in the immediate, not in the
        // displacement.
        w.Line("Reg8(cpu, 0) = BlockRead8(" + w.SourceSegment() + ", " + Hex(in.immediate) + ");");
        return 0;
    case 0xA1:
        w.Line("cpu.AX = BlockRead16(" + w.SourceSegment() + ", " + Hex(in.immediate) + ");");
        return 0;
    case 0xA2:
        w.Line("BlockWrite8(" + w.SourceSegment() + ", " + Hex(in.immediate) +
               ", static_cast<uint8_t>(cpu.AX));");
        return 0;
    case 0xA3:
        w.Line("BlockWrite16(" + w.SourceSegment() + ", " + Hex(in.immediate) + ", cpu.AX);");
        return 0;
    case 0xA4:
    case 0xA5:
    case 0xA6:
    case 0xA7:
    case 0xAA:
    case 0xAB:
    case 0xAC:
    case 0xAD:
    case 0xAE:
    case 0xAF:
        // Only a repeated instruction needs StringOp's loop. Either way execution runs on in the
        // block.
        if (in.rep != 0) {
            w.Line(Format("StringOp(cpu, 0x%02X, %d, 0x%02X);", op, in.segOverride, in.rep));
        } else {
            w.SingleString();
        }
        return 0;
    case 0xA8:
        w.Line("Alu(cpu, ALU_AND, cpu.AX & 0xFFu, " + Hex(in.immediate) + ", 0);");
        return 0;
    case 0xA9:
        w.Line("Alu(cpu, ALU_AND, cpu.AX, " + Hex(in.immediate) + ", 1);");
        return 0;
    case 0xC0:
    case 0xC1:
    case 0xD0:
    case 0xD1:
    case 0xD2:
    case 0xD3: {
        // A constant count is cut to five bits here, while CL is passed on whole.
        std::string count = op <= 0xC1   ? Format("%u", in.immediate & 0x1F)
                            : op <= 0xD1 ? std::string("1")
                                         : std::string("cpu.CX & 0xFFu");
        w.Address();
        w.Line("const uint32_t v = " + w.ReadRm(isWord) + ";");
        // A shift by a known count other than 0 needs none of ShiftRotate's cases but its own.
        const char* operation = IsConstantShift(in) ? "ShiftBits" : "ShiftRotate";
        w.Line(w.WriteRm(
            isWord, Format("%s(cpu, %d, v, %s, %d)", operation, in.reg, count.c_str(), isWord)));
        return 0;
    }
    case 0xC2:
        w.Line("cpu.IP = BlockPop(cpu);");
        // The return address is popped first, then SP skips the caller's arguments.
        w.Line("cpu.SP = static_cast<uint16_t>(cpu.SP + " + Hex(in.immediate) + ");");
        w.Line("return 1;");
        return 1;
    case 0xC3:
        w.Line("cpu.IP = BlockPop(cpu);");
        w.Line("return 1;");
        return 1;
    case 0xC4:
    case 0xC5:
        w.Address();
        // Both words are read before either register is loaded, and the offset of the second wraps
        // inside the segment: after 0xFFFE comes 0x0000.
        w.Line("const uint16_t off = BlockRead16(s, o);");
        w.Line("const uint16_t seg = BlockRead16(s, static_cast<uint16_t>(o + 2));");
        w.Line(Format("%s = off;", REG16[in.reg]));
        w.Line(Format("%s = seg;", op == 0xC4 ? "cpu.ES" : "cpu.DS"));
        return 0;
    case 0xC6:
    case 0xC7:
        w.Address();
        w.Line(w.WriteRm(isWord, Hex(in.immediate)));
        return 0;
    case 0xC8: {
        // ENTER with level 3 pushes BP, then two outer frame pointers copied from below the old
        // BP, then the new frame's own address. Level 1 copies none, and level 0 pushes only BP.
        const int level = in.immediate2 & 0x1F;
        w.Line("BlockPush(cpu, cpu.BP);");
        w.Line("const uint16_t frame = cpu.SP;");
        for (int i = 1; i < level; i++) {
            // BP serves as the cursor over the old frame during the copying, which is why it gets
            // its final value only at the end.
            w.Line("cpu.BP = static_cast<uint16_t>(cpu.BP - 2);");
            w.Line("BlockPush(cpu, BlockRead16(cpu.SS, cpu.BP));");
        }
        if (level > 0) {
            w.Line("BlockPush(cpu, frame);");
        }
        w.Line("cpu.SP = static_cast<uint16_t>(cpu.SP - " + Hex(in.immediate) + ");");
        w.Line("cpu.BP = frame;");
        return 0;
    }
    case 0xC9:
        w.Line("cpu.SP = cpu.BP;");
        w.Line("cpu.BP = BlockPop(cpu);");
        return 0;
    case 0xCA:
    case 0xCB:
        w.Line("cpu.IP = BlockPop(cpu);");
        w.Line("cpu.CS = BlockPop(cpu);");
        if (op == 0xCA) {
            w.Line("cpu.SP = static_cast<uint16_t>(cpu.SP + " + Hex(in.immediate) + ");");
        }
        w.Line("return 1;");
        return 1;
    case 0xCC:
        w.Interrupt("3");
        return 1;
    case 0xCD:
        w.Interrupt(Format("0x%02X", in.immediate));
        return 1;
    case 0xCE:
        // Set before the test, so it serves both as the return address of the interrupt and as the
        // way on when OF is clear.
        w.Line("cpu.IP = " + Hex(next) + ";");
        w.Line("if (cpu.FLAGS & FLAG_OF) {");
        w.Line("    EnterInterrupt(cpu, 4);");
        w.Line("}");
        w.Line("return 1;");
        return 1;
    case 0xCF:
        // irqCheck whatever the popped IF: it only costs the run loop one look at the
        // interrupt controller.
        w.Line("cpu.IP = BlockPop(cpu);");
        w.Line("cpu.CS = BlockPop(cpu);");
        w.Line("cpu.FLAGS = static_cast<uint16_t>((BlockPop(cpu) & 0x0FD5) | 0x0002);");
        w.Line("cpu.irqCheck = 1;");
        w.Line("return 1;");
        return 1;
    case 0xD4:
        // The immediate is the base of the division, and with 0 the statements below would divide
        // by zero.
        if (in.immediate == 0) {
            w.Interrupt("0"); // returns after the AAM, unlike the divisions
            return 1;
        }
        w.Line("const uint8_t al = static_cast<uint8_t>(cpu.AX);");
        // With base 10, AL 37 becomes AH 3 and AL 7. The flags then follow from AL alone.
        w.Line(Format("cpu.AX = static_cast<uint16_t>(((al / %u) << 8) | (al %% %u));",
                      in.immediate, in.immediate));
        w.Line("SetResultFlags(cpu, cpu.AX & 0xFF, 0);");
        return 0;
    case 0xD5:
        // The reverse of AAM: AH 3 and AL 7 with base 10 give 37. The sum is cut to 8 bits, and
        // storing it into AX clears AH.
        w.Line(Format("const uint8_t al = static_cast<uint8_t>((cpu.AX >> 8) * %u + "
                      "(cpu.AX & 0xFF));",
                      in.immediate));
        w.Line("cpu.AX = al;");
        w.Line("SetResultFlags(cpu, al, 0);");
        return 0;
    case 0xD6:
        w.Line("Reg8(cpu, 0) = (cpu.FLAGS & FLAG_CF) ? 0xFF : 0x00;");
        return 0;
    case 0xD7:
        // The sum of BX and AL wraps inside the segment.
        w.Line("Reg8(cpu, 0) = BlockRead8(" + w.SourceSegment() +
               ", static_cast<uint16_t>(cpu.BX + (cpu.AX & 0xFF)));");
        return 0;
    case 0xE0:
    case 0xE1:
    case 0xE2: {
        // CX is counted down before the test and without touching the flags, so a loop entered
        // with CX 0 goes on from 0xFFFF.
        w.Line("cpu.CX = static_cast<uint16_t>(cpu.CX - 1);");
        const char* condition = op == 0xE0   ? "cpu.CX != 0 && !(cpu.FLAGS & FLAG_ZF)"
                                : op == 0xE1 ? "cpu.CX != 0 && (cpu.FLAGS & FLAG_ZF)"
                                             : "cpu.CX != 0";
        w.Line(Format("cpu.IP = (%s) ? %s : %s;", condition, Hex(in.target).c_str(),
                      Hex(next).c_str()));
        w.Line("return 1;");
        return 1;
    }
    case 0xE3:
        // Unlike the LOOP forms, this tests CX without changing it.
        w.Line(
            Format("cpu.IP = cpu.CX == 0 ? %s : %s;", Hex(in.target).c_str(), Hex(next).c_str()));
        w.Line("return 1;");
        return 1;
    case 0xE4:
        w.Line(Format("Reg8(cpu, 0) = PortIn(0x%02X);", in.immediate));
        return w.Goto(next);
    case 0xE5: // the port + 1 of 0xFF is 0x100: no wrap at 8 bits
        w.Line(Format("cpu.AX = BlockPortInWord(0x%02X);", in.immediate));
        return w.Goto(next);
    case 0xE6:
        w.Line(Format("PortOut(0x%02X, static_cast<uint8_t>(cpu.AX));", in.immediate));
        return w.Goto(next);
    case 0xE7:
        w.Line(Format("BlockPortOutWord(0x%02X, cpu.AX);", in.immediate));
        return w.Goto(next);
    case 0xE8:
        w.Line("BlockPush(cpu, " + Hex(next) + ");");
        return w.Goto(in.target);
    case 0xE9:
    case 0xEB:
        return w.Goto(in.target);
    case 0xEA:
        return w.GotoFar(in.farSegment, in.target);
    case 0xEC:
        w.Line("Reg8(cpu, 0) = PortIn(cpu.DX);");
        return w.Goto(next);
    case 0xED:
        w.Line("cpu.AX = BlockPortInWord(cpu.DX);");
        return w.Goto(next);
    case 0xEE:
        w.Line("PortOut(cpu.DX, static_cast<uint8_t>(cpu.AX));");
        return w.Goto(next);
    case 0xEF:
        w.Line("BlockPortOutWord(cpu.DX, cpu.AX);");
        return w.Goto(next);
    case 0xF5:
        w.Line("cpu.FLAGS ^= FLAG_CF;");
        return 0;
    case 0xF6:
    case 0xF7: {
        const uint32_t mask = isWord ? 0xFFFF : 0xFF;
        w.Address();
        // Read once for all eight forms, so a memory operand is touched a single time before any
        // write.
        w.Line("const uint32_t v = " + w.ReadRm(isWord) + ";");
        switch (in.reg) {
        case 0:
        case 1:
            w.Line(Format("Alu(cpu, ALU_AND, v, %s, %d);", Hex(in.immediate).c_str(), isWord));
            return 0;
        case 2:
            // NOT leaves the flags alone, so no helper call is needed.
            w.Line(w.WriteRm(isWord, Format("~v & %s", Hex(mask).c_str())));
            return 0;
        case 3: // 0 - v: CF exactly when v is not 0
            w.Line(w.WriteRm(isWord, Format("Alu(cpu, ALU_SUB, 0, v, %d)", isWord)));
            return 0;
        case 4:
        case 5:
            w.Line(Format("MultiplyDivide(cpu, %d, v, %d);", in.reg, isWord));
            return 0;
        default:
            // A divide error enters interrupt 0 with the return address at the division.
            w.Line("cpu.startCS = " + Hex(in.segment) + ";");
            w.Line("cpu.startIP = " + Hex(in.offset) + ";");
            // Set to the following instruction in advance: after a division without error IP still
            // holds this value, which the test below relies on.
            w.Line("cpu.IP = " + Hex(next) + ";");
            w.Line(Format("MultiplyDivide(cpu, %d, v, %d);", in.reg, isWord));
            // A changed IP or CS means the divide error was entered, and the block must stop
            // before its next statement. The last instruction has none after it, and cpu already
            // says where to go on.
            if (!isLast) {
                w.Line(Format("if (cpu.IP != %s || cpu.CS != %s) {", Hex(next).c_str(),
                              Hex(in.segment).c_str()));
                w.Line("    return 1;");
                w.Line("}");
            }
            return 0;
        }
    }
    case 0xF8:
        w.Line("cpu.FLAGS &= static_cast<uint16_t>(~FLAG_CF);");
        return 0;
    case 0xF9:
        w.Line("cpu.FLAGS |= FLAG_CF;");
        return 0;
    case 0xFA:
        w.Line("cpu.FLAGS &= static_cast<uint16_t>(~FLAG_IF);");
        return w.Goto(next);
    case 0xFB:
        w.Line("cpu.FLAGS |= FLAG_IF;");
        // An interrupt that was held back may now be due, so the run loop is asked to look, and
        // the block ends to let it.
        w.Line("cpu.irqCheck = 1;");
        return w.Goto(next);
    case 0xFC:
        w.Line("cpu.FLAGS &= static_cast<uint16_t>(~FLAG_DF);");
        return 0;
    case 0xFD:
        w.Line("cpu.FLAGS |= FLAG_DF;");
        return 0;
    case 0xFE:
        w.Address();
        w.Line(w.WriteRm(0, Format("IncDec(cpu, %s, %d, 0)", w.ReadRm(0).c_str(), in.reg)));
        return 0;
    case 0xFF:
        w.Address();
        switch (in.reg) {
        case 0:
        case 1:
            w.Line(w.WriteRm(1, Format("IncDec(cpu, %s, %d, 1)", w.ReadRm(1).c_str(), in.reg)));
            return 0;
        case 2:
            // The target is read before the return address is pushed, since the push moves SP and
            // could overwrite the operand in memory.
            w.Line("const uint16_t target = " + w.ReadRm(1) + ";");
            w.Line("BlockPush(cpu, " + Hex(next) + ");");
            w.Line("cpu.IP = target;");
            w.Line("return 1;");
            return 1;
        case 3:
        case 5:
            // As in the near call, the pointer is read in full before anything is pushed. Both
            // forms need a memory operand, since s and o exist only for one.
            w.Line("const uint16_t off = BlockRead16(s, o);");
            w.Line("const uint16_t seg = BlockRead16(s, static_cast<uint16_t>(o + 2));");
            if (in.reg == 3) {
                w.Line("BlockPush(cpu, " + Hex(in.segment) + ");");
                w.Line("BlockPush(cpu, " + Hex(next) + ");");
            }
            w.Line("cpu.CS = seg;");
            w.Line("cpu.IP = off;");
            w.Line("return 1;");
            return 1;
        case 4:
            w.Line("cpu.IP = " + w.ReadRm(1) + ";");
            w.Line("return 1;");
            return 1;
        default: // 6: PUSH r/m16, read before SP moves
            w.Line("BlockPush(cpu, " + w.ReadRm(1) + ");");
            return 0;
        }
    // An opcode without a case emits nothing and counts as running on, so callers must keep out
    // instructions marked as not translatable.
    default:
        return 0;
    }
}
