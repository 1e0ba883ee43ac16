/*
 * Turns decoded 8086 instructions into the C++ statements of a translated block, and tells which
 * arithmetic flags an instruction reads and writes. In that text the guest's registers and flags
 * are plain variables; CpuState is brought up to date around the operations that work on it. An
 * instruction with deferred flags only stores its operands and result in variables numbered by its
 * index, and FlagStatements later turns those into flag values. RecipeOf decides both what is
 * stored and how it is read back, so a change to an opcode's recipe must go with a change to its
 * case in EmitInstruction.
 */
#include "emit.h"

#include <cstdarg>
#include <cstdio>

namespace {

constexpr int FLAG_CARRY = FLAG_CF;
constexpr int FLAG_PARITY = FLAG_PF;
constexpr int FLAG_AUX = FLAG_AF;
constexpr int FLAG_ZERO = FLAG_ZF;
constexpr int FLAG_SIGN = FLAG_SF;
constexpr int FLAG_OVER = FLAG_OF;
constexpr int RESULT_FLAGS = FLAGS_RESULT;

// Indexed by the register fields of the instruction. As byte registers, 0-3 are the low halves of
// the first four words and 4-7 the high halves of the same four, which is why the byte helpers
// mask the number with 3.
const char* const REG16[8] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
const char* const SEGREG[4] = {"es", "cs", "ss", "ds"};

// The flags as one FLAGS value, and back.
const char* const PACKED_FLAGS = "BlockPackFlags(fl, cf, pf, af, zf, sf, of)";
// Markers, not C++: the text of a block does not compile until each one has been replaced by the
// statements that copy the state to or from CpuState.
const char* const SYNC_OUT = "@SYNC_OUT@";
const char* const SYNC_IN = "@SYNC_IN@";

// Text beyond 511 characters is cut without notice, so this is for single statements; longer
// pieces are joined as strings.
std::string Format(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// Four digits at least, more when the value needs them; no suffix is added, so the literal's type
// is left to the compiler.
std::string Hex(uint32_t v) {
    return Format("0x%04X", v);
}

// How the flags of an instruction with deferred flags are worked out from what it keeps: the
// carry vector (a) and the result (r) of an addition or subtraction, the result of a logical
// operation, the value before (a) and after (r) an INC, DEC or shift by a known count.
enum class Recipe { NONE, ARITH, LOGIC, INCDEC, SHIFT };

// isDec counts only for INCDEC, shiftKind (the reg field) and count only for SHIFT; the other
// kinds leave them 0.
struct RecipeInfo {
    Recipe kind = Recipe::NONE;
    int isWord = 0;
    int isDec = 0;
    int shiftKind = 0;
    uint32_t count = 0;
};

// SHL, SHR, SAR by a count that is not 0: these set every arithmetic flag and read none.
int IsConstantShift(const Instruction& in) {
    // The count is worked out for any opcode but means something only once the next line has
    // accepted it. An immediate count is taken modulo 32: 0x21 shifts by 1, while 0x20 becomes 0,
    // which leaves the flags alone and so is no constant shift. Reg 6 is accepted along with 4, 5
    // and 7 and is emitted as a left shift.
    const uint8_t op = in.opcode;
    const int count = op <= 0xC1 ? static_cast<int>(in.immediate & 0x1F) : 1;
    return (op == 0xC0 || op == 0xC1 || op == 0xD0 || op == 0xD1) && in.reg >= 4 && count != 0;
}

// The operation number is bits 3-5 of the opcode, or the reg field of 0x80-0x83: 1 is OR, 4 is
// AND, 6 is XOR.
int IsLogical(int alu) {
    return alu == 1 || alu == 4 || alu == 6;
}

// With a repeat prefix the number of compares is known only at run time, so that form goes through
// StringOp and has no recipe.
int IsSingleCompare(const Instruction& in) {
    return in.rep == 0 &&
           (in.opcode == 0xA6 || in.opcode == 0xA7 || in.opcode == 0xAE || in.opcode == 0xAF);
}

// The tests go from whole opcode ranges to groups that need the reg field. NONE means that the
// flags, if the instruction changes them, are set by its own statements on the spot.
RecipeInfo RecipeOf(const Instruction& in) {
    const uint8_t op = in.opcode;
    RecipeInfo r;
    // Below 0x40, low bits 6 and 7 are segment pushes and pops, prefixes and the decimal
    // adjustments, not ALU forms. Example: 0x2B gives operation 5 (SUB) and form 3, so ARITH on
    // words.
    if (op < 0x40 && (op & 7) < 6) {
        r.kind = IsLogical(op >> 3) ? Recipe::LOGIC : Recipe::ARITH;
        r.isWord = op & 1;
    } else if (op >= 0x80 && op <= 0x83) {
        r.kind = IsLogical(in.reg) ? Recipe::LOGIC : Recipe::ARITH;
        // Bit 0 alone would not do as a habit here: 0x82 is a byte form like 0x80, and 0x83 is a
        // word form with a byte immediate.
        r.isWord = op == 0x81 || op == 0x83;
    } else if (op == 0x84 || op == 0x85 || op == 0xA8 || op == 0xA9) {
        r.kind = Recipe::LOGIC;
        r.isWord = op & 1;
    } else if ((op == 0xF6 || op == 0xF7) && (in.reg <= 1 || in.reg == 3)) {
        // TEST (0 and 1) is an AND without a store; NEG (3) is the subtraction 0 - v. NOT (2)
        // changes no flag and gets no recipe.
        r.kind = in.reg == 3 ? Recipe::ARITH : Recipe::LOGIC;
        r.isWord = op & 1;
    } else if (op >= 0x40 && op <= 0x4F) {
        r.kind = Recipe::INCDEC;
        r.isWord = 1;
        // Bit 3 separates DEC (0x48-0x4F) from INC (0x40-0x47).
        r.isDec = (op >> 3) & 1;
    } else if ((op == 0xFE || op == 0xFF) && in.reg <= 1) {
        r.kind = Recipe::INCDEC;
        r.isWord = op & 1;
        r.isDec = in.reg;
    } else if (IsConstantShift(in)) {
        r.kind = Recipe::SHIFT;
        r.isWord = op & 1;
        r.shiftKind = in.reg;
        r.count = op <= 0xC1 ? in.immediate & 0x1F : 1;
    } else if (IsSingleCompare(in)) {
        r.kind = Recipe::ARITH;
        r.isWord = op & 1;
    }
    return r;
}

// The condition of Jcc cc on the flag variables.
std::string Condition(int cc) {
    // One test for each pair of conditions, chosen by cc >> 1. Each flag variable holds its flag
    // at the flag's own place in FLAGS, so SF (bit 7) and OF (bit 11) have to be shifted down to
    // bit 0 before they can be compared.
    static const char* const TESTS[8] = {"of != 0",
                                         "cf != 0",
                                         "zf != 0",
                                         "(cf | zf) != 0",
                                         "sf != 0",
                                         "pf != 0",
                                         "((sf >> 7) ^ (of >> 11)) != 0",
                                         "(zf | ((sf >> 7) ^ (of >> 11))) != 0"};
    const std::string test = TESTS[(cc >> 1) & 7];
    // The odd condition of a pair is the negation of the even one. Opcode 0x7D has cc 13: test 6,
    // SF differs from OF, negated to "greater or equal".
    return cc & 1 ? "!(" + test + ")" : test;
}

// Instructions that run through an operation of the processor outside the block's code, with
// the whole state handed over: they read every flag and set every flag variable again.
int HandsOver(const Instruction& in) {
    // The set must match the cases of EmitInstruction that use ShiftRotate, MultiplyDivide,
    // StringOp and the two adjust operations. If one were left out, the flags it needs could still
    // be waiting in deferred form when it runs.
    const uint8_t op = in.opcode;
    if (op == 0xC0 || op == 0xC1 || (op >= 0xD0 && op <= 0xD3)) {
        // This leaves the rotates, the shifts by CL and the shifts by an immediate count of 0,
        // whose effect on the flags depends on the count or on the old flags.
        return !IsConstantShift(in);
    }
    if ((op == 0xF6 || op == 0xF7) && in.reg >= 4) {
        return 1;
    }
    if ((op >= 0xA4 && op <= 0xA7) || (op >= 0xAA && op <= 0xAF)) {
        return in.rep != 0;
    }
    return op == 0x27 || op == 0x2F || op == 0x37 || op == 0x3F || (op >= 0x6C && op <= 0x6F);
}

// The statements of one instruction, each on a line of its own.
struct Writer {
    // Both are references: the text is appended to the caller's string, after whatever it already
    // holds.
    const Instruction& in;
    std::string& out;

    void Line(const std::string& text) {
        out += "    ";
        out += text;
        out += "\n";
    }
    // The text must end with a newline, its last line included, because the loop steps from one
    // newline to the next. Empty text adds nothing.
    void Lines(const std::string& text) {
        size_t p = 0;
        while (p < text.size()) {
            size_t e = text.find('\n', p);
            Line(text.substr(p, e - p));
            p = e + 1;
        }
    }

    // The code segment is the block's own: a known value.
    std::string SegValue(int n) const {
        if (n == 1) {
            return Hex(in.segment);
        }
        return SEGREG[n];
    }

    // An expression for the register's value. Byte register 5 is CH: REG16[5 & 3] is cx, taken
    // from its upper half.
    std::string Reg(int isWord, int n) const {
        if (isWord) {
            return REG16[n];
        }
        return n < 4 ? Format("static_cast<uint8_t>(%s)", REG16[n])
                     : Format("static_cast<uint8_t>(%s >> 8)", REG16[n & 3]);
    }
    // A statement that stores v. The word form cuts v to 16 bits, which matters because an ALU
    // result may carry bits above the operand. The byte form hands over the old word too, so that
    // the other half can be kept.
    std::string SetReg(int isWord, int n, const std::string& v) const {
        if (isWord) {
            return Format("%s = static_cast<uint16_t>(%s);", REG16[n], v.c_str());
        }
        const char* word = REG16[n & 3];
        return Format("%s = BlockWith%s(%s, %s);", word, n < 4 ? "Low" : "High", word, v.c_str());
    }

    int IsRegister() const { return in.mod == 3; }

    // Declares s and o, the memory operand's segment and offset, as the interpreter works them
    // out before the instruction acts.
    void Address(int needsSegment = 1) {
        // A register operand has no address: s and o are then not declared, and ReadRm and WriteRm
        // do not use them. For a memory operand this must come before either of them, and once
        // only, since it declares constants.
        if (IsRegister()) {
            return;
        }
        static const char* const BASES[8] = {"bx + si", "bx + di", "bp + si", "bp + di",
                                             "si",      "di",      "bp",      "bx"};
        std::string offset;
        // This combination is not [bp] but a bare 16-bit address held in the displacement.
        if (in.mod == 0 && in.rm == 6) {
            offset = Hex(in.displacement);
        } else if (in.mod == 0 || in.displacement == 0) {
            offset = Format("static_cast<uint16_t>(%s)", BASES[in.rm]);
        } else {
            // The cast makes the sum wrap inside the segment. A displacement of -2 is held as
            // 0xFFFE: with bp = 0x0100 the sum 0x100FE becomes 0x00FE.
            offset = Format("static_cast<uint16_t>(%s + %s)", BASES[in.rm],
                            Hex(in.displacement).c_str());
        }
        // Addresses based on BP default to SS, the others to DS. Rm 6 with mod 0 has no BP in it
        // and so belongs to DS. A segment prefix beats both.
        const int onStack = in.rm == 2 || in.rm == 3 || (in.rm == 6 && in.mod != 0);
        std::string segment = SegValue(in.segOverride >= 0 ? in.segOverride : onStack ? 2 : 3);
        if (needsSegment) {
            Line("const uint16_t s = " + segment + ";");
        }
        Line("const uint16_t o = " + offset + ";");
    }

    // This returns an expression, so memory is read wherever and as often as the text is placed.
    // The callers put it in a constant when they need the value twice.
    std::string ReadRm(int isWord) const {
        if (IsRegister()) {
            return Reg(isWord, in.rm);
        }
        return isWord ? "BlockRead16(s, o)" : "BlockRead8(s, o)";
    }
    std::string WriteRm(int isWord, const std::string& v) const {
        if (IsRegister()) {
            return SetReg(isWord, in.rm, v);
        }
        return isWord ? Format("BlockWrite16(s, o, static_cast<uint16_t>(%s));", v.c_str())
                      : Format("BlockWrite8(s, o, static_cast<uint8_t>(%s));", v.c_str());
    }
    // DS unless a prefix says otherwise, for operands without a ModRM address: the string source,
    // the direct accumulator moves and XLAT. The string destination stays in ES and does not come
    // through here.
    std::string SourceSegment() const { return SegValue(in.segOverride >= 0 ? in.segOverride : 3); }

    // Push is a whole statement, Pop an expression that moves SP each time it is evaluated.
    // Several pops go into separate statements to keep their order fixed.
    void Push(const std::string& v) { Line("BlockPush(ss, sp, " + v + ");"); }
    std::string Pop() const { return "BlockPop(ss, sp)"; }

    // The whole state to CpuState and back, around an operation that works on CpuState.
    void HandOver() { Line(SYNC_OUT); }
    // Must follow the operation after HandOver, or the block would go on with its old variables.
    // It is left out only where the block returns instead.
    void TakeBack() { Line(SYNC_IN); }
    // The lighter pair, for operations that need the flags but get the other values as arguments
    // or copied one by one.
    void FlagsOut() { Line(std::string("cpu.FLAGS = ") + PACKED_FLAGS + ";"); }
    void FlagsIn() { Line("BlockUnpackFlags(cpu.FLAGS, fl, cf, pf, af, zf, sf, of);"); }

    // An interrupt entered by the instruction itself: the return address is the next one.
    void Interrupt(const std::string& vector) {
        // The state goes out first, because the entry works on CpuState; IP is set after that, so
        // that the copy cannot overwrite it. Nothing is taken back, since the return ends the
        // block's function.
        HandOver();
        Line(Format("cpu.IP = %s;", Hex(in.Next()).c_str()));
        Line("EnterInterrupt(cpu, " + vector + ");");
        Line("return 1;");
    }
};

// Keeps a (when given) and r in the block's variables of the index-th instruction, as far as
// the flags in keep need them.
void Keep(Writer& w, int index, int keep, const std::string& a, const std::string& r) {
    // The variables are assigned here, not declared: f3a and f3r for instruction 3 must already
    // exist in a scope that outlasts the instruction's own. With keep 0 nothing is written.
    for (const std::string& name : FlagVariables(w.in, keep)) {
        w.Line(Format("f%d%s = %s;", index, name.c_str(), (name == "a" ? a : r).c_str()));
    }
}

// An ALU operation on a and b (declared by the caller), its result stored by store (empty for
// CMP and TEST), keeping what the flags in keep need.
void AluOperation(Writer& w, int alu, int index, int keep, const std::string& store) {
    // Indexed by the operation number. CMP (7) is computed as SUB (5) and differs only in that its
    // caller passes no store.
    static const char* const FORMS[8] = {"a + b", "a | b", "a + b + cf", "a - b - cf",
                                         "a & b", "a - b", "a ^ b",      "a - b"};
    if (store.empty() && FlagVariables(w.in, keep).empty()) {
        // Nothing to see: only the operands' reads (a read of the VGA window has effects).
        w.Line("static_cast<void>(a);");
        w.Line("static_cast<void>(b);");
        return;
    }
    // The 32 bits keep what falls outside the operand. In bytes, 0xF0 + 0x20 gives 0x110, with bit
    // 8 as the carry; 0x10 - 0x20 gives 0xFFFFFFF0, whose set bit 8 is the borrow. Masking r here
    // would lose CF.
    w.Line(Format("const uint32_t r = %s;", FORMS[alu]));
    // Operands and result within the operand size: r alone then holds the carry out (or the
    // borrow) of an addition or subtraction above its top bit.
    Keep(w, index, keep, "a ^ b", "r");
    if (!store.empty()) {
        w.Line(store);
    }
}

} // namespace

// Every line of text one level further in.
std::string Indent(const std::string& text) {
    // Each piece is copied with its newline, so the text must end with one, as for Writer::Lines.
    std::string out;
    size_t p = 0;
    while (p < text.size()) {
        size_t e = text.find('\n', p);
        out += "    " + text.substr(p, e - p + 1);
        p = e + 1;
    }
    return out;
}

// The cases are tested from the most demanding to the plainest, and only the last goes by the
// instruction table. Reads that are reported here are what forces earlier deferred flags to be
// worked out in time.
FlagEffect FlagEffects(const Instruction& in) {
    FlagEffect e;
    if (HandsOver(in)) {
        e.reads = ARITHMETIC_FLAGS;
        e.writes = ARITHMETIC_FLAGS;
        return e;
    }
    // Nothing is reported as written, so flags set before the interrupt still count as needed. AAM
    // with a divisor of 0 comes here too, since the decoder gives it this flow.
    if (in.flow == Flow::INTERRUPT) { // the flags are pushed, and the handler's are unknown
        e.reads = ARITHMETIC_FLAGS;
        return e;
    }
    const InstructionInfo& info = DescribeInstruction(in.opcode, in.reg);
    e.deferred = RecipeOf(in).kind != Recipe::NONE;
    e.reads = info.reads;
    e.writes = info.writes;
    return e;
}

int TouchesDevices(const Instruction& in) {
    return DescribeInstruction(in.opcode, in.reg).port;
}

// Names the values that must be kept so that FlagStatements can work out the flags in bits. The
// two functions must agree for each kind: a value used there but not named here would be read
// without having been stored.
std::vector<std::string> FlagVariables(const Instruction& in, int bits) {
    const RecipeInfo recipe = RecipeOf(in);
    int a = 0;
    int r = 0;
    switch (recipe.kind) {
    case Recipe::ARITH:
        // Only AF and OF need the carry vector; the others, CF included, come from the unmasked r.
        a = (bits & (FLAG_AUX | FLAG_OVER)) != 0;
        r = bits != 0;
        break;
    case Recipe::LOGIC:
        // CF, AF and OF are constants after a logical operation, so asking for those alone keeps
        // nothing.
        r = (bits & RESULT_FLAGS) != 0;
        break;
    case Recipe::INCDEC:
        // CF is absent from both lines, as INC and DEC leave it as it was.
        a = (bits & (FLAG_AUX | FLAG_OVER)) != 0;
        r = (bits & (RESULT_FLAGS | FLAG_AUX | FLAG_OVER)) != 0;
        break;
    case Recipe::SHIFT:
        // The bit that a shift moves out is gone from the result, so CF comes from the value
        // before. If CF is the only flag wanted, r is not kept at all.
        a = (bits & (FLAG_CARRY | FLAG_OVER)) != 0;
        r = (bits & (RESULT_FLAGS | FLAG_OVER)) != 0;
        break;
    case Recipe::NONE:
        break;
    }
    std::vector<std::string> names;
    if (a) {
        names.push_back("a");
    }
    if (r) {
        names.push_back("r");
    }
    return names;
}

// The statements that turn the kept values of instruction index into flag variables. The bits
// asked for must be among those given as keep when the instruction was emitted, otherwise its f
// variables hold nothing for them.
std::string FlagStatements(const Instruction& in, int index, int bits) {
    const RecipeInfo recipe = RecipeOf(in);
    const std::string a = Format("f%da", index);
    const std::string r = Format("f%dr", index);
    const int w = recipe.isWord;
    std::string out;
    // Flags that nobody asked for get no statement, so their variables keep the values they had.
    auto set = [&](int bit, const char* name, const std::string& value) {
        if (bits & bit) {
            out += Format("    %s = %s;\n", name, value.c_str());
        }
    };
    // An addition's or subtraction's r is not masked: bits above the operand size are its carry.
    const std::string masked =
        recipe.kind == Recipe::ARITH ? Format("%s & %s", r.c_str(), w ? "0xFFFFu" : "0xFFu") : r;
    set(FLAG_PARITY, "pf", "BlockParityFlag(" + r + ")");
    set(FLAG_ZERO, "zf", "BlockZeroFlag(" + masked + ")");
    set(FLAG_SIGN, "sf", Format("BlockSignFlag(%s, %d)", r.c_str(), w));
    switch (recipe.kind) {
    // In bytes, 0x0F + 0x01: a is 0x0E, r is 0x10, and their XOR 0x1E has bit 4 set, the carry
    // into the upper digit, so AF. For 0x7F + 0x01 the XOR is 0x7E ^ 0x80 = 0xFE: a carry into bit
    // 7 but none out of it, which is a signed overflow.
    case Recipe::ARITH: // a is a ^ b: a ^ b ^ r is the carry vector
        set(FLAG_CARRY, "cf", Format("BlockCarryFlag(%s, %d)", r.c_str(), w));
        set(FLAG_AUX, "af", "BlockAuxFlag(" + a + " ^ " + r + ")");
        set(FLAG_OVER, "of", Format("BlockOverflowFlag(%s ^ %s, %d)", a.c_str(), r.c_str(), w));
        break;
    case Recipe::LOGIC:
        set(FLAG_CARRY, "cf", "0");
        set(FLAG_AUX, "af", "0");
        set(FLAG_OVER, "of", "0");
        break;
    // Here a is the value before, not a ^ b. The other operand is 1 and touches only bit 0, so bit
    // 4 of a ^ r still shows the carry: 0x0F to 0x10 gives 0x1F. CF gets no statement.
    case Recipe::INCDEC:
        set(FLAG_AUX, "af", "BlockAuxFlag(" + a + " ^ " + r + ")");
        set(FLAG_OVER, "of",
            Format("BlockIncDecOverflowFlag(%s, %s, %d, %d)", a.c_str(), r.c_str(), recipe.isDec,
                   w));
        break;
    // The count and the kind are known now and go into the text as literals; only the values
    // before and after come from the run.
    case Recipe::SHIFT:
        set(FLAG_CARRY, "cf",
            Format("BlockShiftCarryFlag(%d, %s, %u, %d)", recipe.shiftKind, a.c_str(), recipe.count,
                   w));
        set(FLAG_AUX, "af", "0");
        set(FLAG_OVER, "of",
            Format("BlockShiftOverflowFlag(%d, %s, %s, %u, %d)", recipe.shiftKind, a.c_str(),
                   r.c_str(), recipe.count, w));
        break;
    case Recipe::NONE:
        break;
    }
    return out;
}

// Appends the statements of one instruction. The result is 1 when they contain the way out of the
// instruction themselves, by a jump, an exit or a return, and 0 when control runs off their end.
// Names such as a, b, r, s, o and v are declared anew by each instruction, so the text needs a
// scope of its own.
int EmitInstruction(const Instruction& in, int index, int keep, const BlockExits& exits,
                    std::string& out) {
    Writer w{in, out};
    const uint8_t op = in.opcode;
    const uint16_t next = in.Next();
    // Bit 0 gives the operand size only for the opcodes built that way; the cases for 0x80-0x83
    // and the segment register moves do not use it.
    const int isWord = op & 1;

    // Bits 3-5 are the operation, bits 0-2 the form: 0 and 1 have r/m as destination, 2 and 3 the
    // register, 4 and 5 the accumulator with an immediate. 0x03 is operation 0, form 3: ADD r16,
    // r/m16.
    if (op < 0x40 && (op & 7) < 6) {
        const int alu = op >> 3;
        const int form = op & 7;
        const int wide = form & 1;
        if (form >= 4) {
            w.Line(Format("const uint32_t a = %s;", wide ? "ax" : "ax & 0xFFu"));
            w.Line(Format("const uint32_t b = %s;", Hex(in.immediate).c_str()));
            AluOperation(w, alu, index, keep, alu == 7 ? "" : w.SetReg(wide, 0, "r"));
            return 0;
        }
        w.Address();
        // The destination has to be a, because SUB, SBB and CMP compute a - b.
        w.Line("const uint32_t a = " + (form <= 1 ? w.ReadRm(wide) : w.Reg(wide, in.reg)) + ";");
        w.Line("const uint32_t b = " + (form <= 1 ? w.Reg(wide, in.reg) : w.ReadRm(wide)) + ";");
        std::string store;
        if (alu != 7) {
            store = form <= 1 ? w.WriteRm(wide, "r") : w.SetReg(wide, in.reg, "r");
        }
        AluOperation(w, alu, index, keep, store);
        return 0;
    }
    if (op >= 0x40 && op <= 0x4F) {
        const char* reg = REG16[op & 7];
        w.Line(Format("const uint32_t v = %s;", reg));
        // Masked at once, unlike an ALU result: no carry is wanted from it, and DEC of 0 must give
        // 0xFFFF.
        w.Line(Format("const uint32_t r = (v %s 1) & 0xFFFFu;", op & 8 ? "-" : "+"));
        w.Line(Format("%s = static_cast<uint16_t>(r);", reg));
        Keep(w, index, keep, "v", "r");
        return 0;
    }
    if (op >= 0x50 && op <= 0x57) {
        w.Push(REG16[op & 7]);
        return 0;
    }
    if (op >= 0x58 && op <= 0x5F) {
        // For POP SP the assignment comes after the pop has moved SP, so the popped word is what
        // remains.
        w.Line(Format("%s = %s;", REG16[op & 7], w.Pop().c_str()));
        return 0;
    }
    if (op >= 0x70 && op <= 0x7F) {
        // Both ways out are written: the taken one inside the braces, the other after them. The
        // text for the target must itself leave this point, or the taken jump would run on into
        // the other exit.
        w.Line("if (" + Condition(op & 15) + ") {");
        w.Lines(Indent(exits.GoTo(in.target)));
        w.Line("}");
        w.Lines(exits.GoTo(next));
        return 1;
    }
    if (op >= 0x91 && op <= 0x97) {
        // Starts at 0x91, because 0x90 would exchange AX with itself; it has its own empty case
        // below.
        w.Line(Format("const uint16_t v = %s;", REG16[op & 7]));
        w.Line(Format("%s = ax;", REG16[op & 7]));
        w.Line("ax = v;");
        return 0;
    }
    if (op >= 0xB0 && op <= 0xB7) {
        w.Line(w.SetReg(0, op & 7, Format("0x%02X", in.immediate)));
        return 0;
    }
    if (op >= 0xB8 && op <= 0xBF) {
        w.Line(Format("%s = %s;", REG16[op & 7], Hex(in.immediate).c_str()));
        return 0;
    }
    if (op >= 0xD8 && op <= 0xDF) {
        return 0; // no coprocessor: the operand is not even read
    }

    switch (op) {
    case 0x06:
    case 0x0E:
    case 0x16:
    case 0x1E:
        // op >> 3 is the number of the segment register: 0x06 gives 0 (ES), 0x1E gives 3 (DS). CS
        // is pushed as a constant.
        w.Push(w.SegValue(op >> 3));
        return 0;
    case 0x07:
    case 0x17:
    case 0x1F:
        w.Line(Format("%s = %s;", SEGREG[op >> 3], w.Pop().c_str()));
        return 0;
    case 0x27:
    case 0x2F:
        w.HandOver();
        // The last argument selects the form after a subtraction, DAS here and AAS in the next
        // case.
        w.Line(Format("DecimalAdjust(cpu, %d);", op == 0x2F));
        w.TakeBack();
        return 0;
    case 0x37:
    case 0x3F:
        w.HandOver();
        w.Line(Format("AsciiAdjust(cpu, %d);", op == 0x3F));
        w.TakeBack();
        return 0;
    case 0x60:
        // PUSHA stores the SP from before its first push, and the pushes below move sp.
        w.Line("const uint16_t before = sp;");
        for (const char* reg : {"ax", "cx", "dx", "bx", "before", "bp", "si", "di"}) {
            w.Push(reg);
        }
        return 0;
    case 0x61:
        w.Line("di = " + w.Pop() + ";");
        w.Line("si = " + w.Pop() + ";");
        w.Line("bp = " + w.Pop() + ";");
        // The stored SP is thrown away, but the pop must still run to step over its word.
        w.Line("static_cast<void>(" + w.Pop() + ");");
        w.Line("bx = " + w.Pop() + ";");
        w.Line("dx = " + w.Pop() + ";");
        w.Line("cx = " + w.Pop() + ";");
        w.Line("ax = " + w.Pop() + ";");
        return 0;
    case 0x68:
    case 0x6A:
        w.Push(Hex(in.immediate & 0xFFFF));
        return 0;
    case 0x69:
    case 0x6B:
        w.Address();
        // The immediate goes in as a signed decimal, so the product is a signed 32-bit one. CF and
        // OF tell that it does not fit in 16 bits: 0x4000 * 4 is 0x10000, whose low word is 0, so
        // both are set.
        w.Line("const int32_t p = static_cast<int16_t>(" + w.ReadRm(1) + ") * " +
               Format("%d", static_cast<int16_t>(in.immediate)) + ";");
        w.Line(Format("%s = static_cast<uint16_t>(p);", REG16[in.reg]));
        w.Line("cf = p != static_cast<int16_t>(p) ? FLAG_CF : 0;");
        w.Line("of = cf != 0 ? FLAG_OF : 0;");
        return 0;
    case 0x6C:
    case 0x6D:
    case 0x6E:
    case 0x6F:
        // The port forms go through StringOp with or without a repeat prefix, and the block ends
        // after them, as it does after IN and OUT.
        w.HandOver();
        w.Line(Format("StringOp(cpu, 0x%02X, %d, 0x%02X);", op, in.segOverride, in.rep));
        w.TakeBack();
        w.Lines(exits.GoTo(next));
        return 1;
    case 0x80:
    case 0x81:
    case 0x82:
    case 0x83: {
        const int wide = op == 0x81 || op == 0x83;
        w.Address();
        w.Line("const uint32_t a = " + w.ReadRm(wide) + ";");
        // The immediate is cut to the operand size: sign-extended bits above a byte operand would
        // end up in r and be taken for a carry.
        w.Line("const uint32_t b = " + Hex(in.immediate & (wide ? 0xFFFF : 0xFF)) + ";");
        AluOperation(w, in.reg, index, keep, in.reg == 7 ? "" : w.WriteRm(wide, "r"));
        return 0;
    }
    case 0x84:
    case 0x85:
        w.Address();
        w.Line("const uint32_t a = " + w.ReadRm(isWord) + ";");
        w.Line("const uint32_t b = " + w.Reg(isWord, in.reg) + ";");
        AluOperation(w, 4, index, keep, "");
        return 0;
    case 0x86:
    case 0x87:
        w.Address();
        // The old r/m value is saved before it is overwritten. The address was fixed earlier, so
        // it does not matter if the register exchanged is also part of it.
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
        // A segment register is a word although the opcode is even, hence the 1 in place of
        // isWord.
        w.Line(w.WriteRm(1, w.SegValue(in.reg & 3)));
        return 0;
    case 0x8D:
        // Only the offset is wanted and no memory is read, so s is left out. A register operand
        // would have no o to take, so that form must not come here.
        w.Address(0);
        w.Line(Format("%s = o;", REG16[in.reg]));
        return 0;
    case 0x8E:
        w.Address();
        if ((in.reg & 3) == 1) {
            // The next instruction comes from the new code segment.
            w.Line("const uint16_t v = " + w.ReadRm(1) + ";");
            w.Lines(exits.Leave(Hex(next), "v"));
            return 1;
        }
        w.Line(Format("%s = %s;", SEGREG[in.reg & 3], w.ReadRm(1).c_str()));
        return 0;
    case 0x8F:
        w.Line("const uint16_t v = " + w.Pop() + ";");
        w.Address();
        w.Line(w.WriteRm(1, "v"));
        return 0;
    case 0x90:
    case 0x9B:
        return 0;
    case 0x98:
        // The inner cast takes AL as signed: 0x0080 becomes 0xFF80.
        w.Line("ax = static_cast<uint16_t>(static_cast<int8_t>(ax));");
        return 0;
    case 0x99:
        w.Line("dx = (ax & 0x8000) ? 0xFFFF : 0x0000;");
        return 0;
    case 0x9A:
        // The segment goes first, then the offset, so that a far return pops them the other way
        // round. When the target's segment is the current one, the jump can stay with GoTo;
        // otherwise CS changes and the block has to be left with the new segment.
        w.Push(Hex(in.segment));
        w.Push(Hex(next));
        if (in.farSegment == in.segment) {
            w.Lines(exits.GoTo(in.target));
        } else {
            w.Lines(exits.Leave(Hex(in.target), Hex(in.farSegment)));
        }
        return 1;
    case 0x9C:
        // The constants clear bits 12 to 15 and set bit 1, whatever the variables hold.
        w.Push(std::string("static_cast<uint16_t>((") + PACKED_FLAGS + " & 0x0FD5) | 0x0002)");
        return 0;
    case 0x9D:
        w.Line("BlockUnpackFlags((" + w.Pop() +
               " & 0x0FD5) | 0x0002, fl, cf, pf, af, zf, sf, of);");
        // The popped value may have set IF, so an interrupt that was waiting may now be due: the
        // exit is Leave, not GoTo, which gives the run loop the chance to look.
        w.Line("cpu.irqCheck = 1;");
        w.Lines(exits.Leave(Hex(next)));
        return 1;
    case 0x9E:
        // The flags sit in AH at the same places as in the variables, so a mask is all it takes.
        // OF lies outside the byte and stays as it was.
        w.Line("const uint32_t h = ax >> 8;");
        w.Line("cf = h & FLAG_CF;");
        w.Line("pf = h & FLAG_PF;");
        w.Line("af = h & FLAG_AF;");
        w.Line("zf = h & FLAG_ZF;");
        w.Line("sf = h & FLAG_SF;");
        return 0;
    case 0x9F:
        w.Line(w.SetReg(0, 4, std::string(PACKED_FLAGS) + " | 0x02"));
        return 0;
    case 0xA0:
        w.Line(w.SetReg(0, 0, "BlockRead8(" + w.SourceSegment() + ", " + Hex(in.immediate) + ")"));
        return 0;
    case 0xA1:
        w.Line("ax = BlockRead16(" + w.SourceSegment() + ", " + Hex(in.immediate) + ");");
        return 0;
    case 0xA2:
        w.Line("BlockWrite8(" + w.SourceSegment() + ", " + Hex(in.immediate) +
               ", static_cast<uint8_t>(ax));");
        return 0;
    case 0xA3:
        w.Line("BlockWrite16(" + w.SourceSegment() + ", " + Hex(in.immediate) + ", ax);");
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
    case 0xAF: {
        // StringOp does all the repeats in one call. The result is 0 although the decoder makes
        // this the last instruction of its block (NEXT_ENDS): the text holds no exit of its own.
        if (in.rep != 0) {
            w.HandOver();
            w.Line(Format("StringOp(cpu, 0x%02X, %d, 0x%02X);", op, in.segOverride, in.rep));
            w.TakeBack();
            return 0;
        }
        // One element, as StringOp's does it: the source read before the destination, then SI
        // and DI stepped by +-1 or +-2 from DF.
        const std::string read = isWord ? "BlockRead16(" : "BlockRead8(";
        const std::string write = isWord ? "BlockWrite16(" : "BlockWrite8(";
        const std::string source = w.SourceSegment();
        switch (op & 0xFE) {
        case 0xA4: // MOVS
            // The read is an argument of the write, so it is complete before the write begins,
            // even if the two places overlap.
            w.Line(write + "es, di, " + read + source + ", si));");
            break;
        case 0xA6: // CMPS: source - destination
            w.Line("const uint32_t a = " + read + source + ", si);");
            w.Line("const uint32_t b = " + read + "es, di);");
            AluOperation(w, 7, index, keep, "");
            break;
        case 0xAA: // STOS
            w.Line(write + "es, di, " + (isWord ? "ax" : "static_cast<uint8_t>(ax)") + ");");
            break;
        case 0xAC: // LODS
            w.Line(w.SetReg(isWord, 0, read + source + ", si)"));
            break;
        default: // SCAS: the accumulator - destination
            w.Line(Format("const uint32_t a = %s;", isWord ? "ax" : "ax & 0xFFu"));
            w.Line("const uint32_t b = " + read + "es, di);");
            AluOperation(w, 7, index, keep, "");
            break;
        }
        w.Line(Format("const uint16_t step = StringStep(fl, %d);", 1 + isWord));
        // MOVS, CMPS and LODS use SI; all but LODS use DI. A backward step is a large unsigned
        // number and relies on the cast to wrap: 0x0100 + 0xFFFE is 0x00FE.
        if ((op & 0xFE) == 0xA4 || (op & 0xFE) == 0xA6 || (op & 0xFE) == 0xAC) {
            w.Line("si = static_cast<uint16_t>(si + step);");
        }
        if ((op & 0xFE) != 0xAC) {
            w.Line("di = static_cast<uint16_t>(di + step);");
        }
        return 0;
    }
    case 0xA8:
    case 0xA9:
        w.Line(Format("const uint32_t a = %s;", isWord ? "ax" : "ax & 0xFFu"));
        w.Line("const uint32_t b = " + Hex(in.immediate) + ";");
        AluOperation(w, 4, index, keep, "");
        return 0;
    case 0xC0:
    case 0xC1:
    case 0xD0:
    case 0xD1:
    case 0xD2:
    case 0xD3: {
        w.Address();
        w.Line("const uint32_t v = " + w.ReadRm(isWord) + ";");
        if (IsConstantShift(in)) {
            // The same count as in IsConstantShift and RecipeOf; the three must stay alike, or the
            // deferred flags would belong to a different shift.
            const uint32_t count = op <= 0xC1 ? in.immediate & 0x1F : 1;
            const uint32_t mask = isWord ? 0xFFFF : 0xFF;
            std::string r;
            if (in.reg == 5) {
                r = Format("v >> %u", count);
            } else if (in.reg == 7) {
                // From the operand's width on, the result is only copies of the sign, so the count
                // is limited to it. Byte 0x80 by 20 is shifted by 8: -128 >> 8 is -1, masked to
                // 0xFF.
                const uint32_t width = isWord ? 16 : 8;
                r = Format("static_cast<uint32_t>(static_cast<%s>(v) >> %u) & %s",
                           isWord ? "int16_t" : "int8_t", count < width ? count : width,
                           Hex(mask).c_str());
            } else {
                r = Format("(v << %u) & %s", count, Hex(mask).c_str());
            }
            w.Line("const uint32_t r = " + r + ";");
            w.Line(w.WriteRm(isWord, "r"));
            Keep(w, index, keep, "v", "r");
            return 0;
        }
        std::string count = op <= 0xC1   ? Format("%u", in.immediate & 0x1F)
                            : op <= 0xD1 ? std::string("1")
                                         : std::string("cx & 0xFFu");
        // ShiftRotate finds the old flags in cpu.FLAGS and leaves the new ones there. The value
        // and the count are arguments, so the registers can stay in their variables.
        w.FlagsOut();
        w.Line(Format("const uint32_t r = ShiftRotate(cpu, %d, v, %s, %d);", in.reg, count.c_str(),
                      isWord));
        w.FlagsIn();
        w.Line(w.WriteRm(isWord, "r"));
        return 0;
    }
    case 0xC2:
    case 0xC3: {
        // The return address is popped before the immediate is added, as the bytes to drop lie
        // above it.
        w.Line("const uint16_t to = " + w.Pop() + ";");
        if (op == 0xC2) {
            w.Line("sp = static_cast<uint16_t>(sp + " + Hex(in.immediate) + ");");
        }
        if (!exits.returnPoints.empty()) {
            // Back to a caller the chain knows: straight on there.
            w.Line("switch (to) {");
            // The points must differ from one another, since each becomes a case label. The text
            // of GoTo has to leave the switch itself, or one case would run into the next. Any
            // other address falls through to the plain exit below.
            for (uint16_t point : exits.returnPoints) {
                w.Line("case " + Hex(point) + ":");
                w.Lines(Indent(exits.GoTo(point)));
            }
            w.Line("default:");
            w.Line("    break;");
            w.Line("}");
        }
        w.Lines(exits.Leave("to"));
        return 1;
    }
    case 0xC4:
    case 0xC5:
        w.Address();
        w.Line("const uint16_t off = BlockRead16(s, o);");
        // The second word's offset wraps inside the segment: with o = 0xFFFE it is read at 0x0000.
        w.Line("const uint16_t seg = BlockRead16(s, static_cast<uint16_t>(o + 2));");
        w.Line(Format("%s = off;", REG16[in.reg]));
        w.Line(Format("%s = seg;", op == 0xC4 ? "es" : "ds"));
        return 0;
    case 0xC6:
    case 0xC7:
        w.Address();
        w.Line(w.WriteRm(isWord, Hex(in.immediate)));
        return 0;
    case 0xC8: {
        // The level counts modulo 32, and the loop below runs here, in the generator, so the text
        // holds one copy for each level. Level 3 pushes BP, two older frame pointers and then
        // frame: four words, so SP falls by 8 before the locals are taken off.
        const int level = in.immediate2 & 0x1F;
        w.Push("bp");
        w.Line("const uint16_t frame = sp;");
        for (int i = 1; i < level; i++) {
            w.Line("bp = static_cast<uint16_t>(bp - 2);");
            w.Push("BlockRead16(ss, bp)");
        }
        if (level > 0) {
            w.Push("frame");
        }
        w.Line("sp = static_cast<uint16_t>(sp - " + Hex(in.immediate) + ");");
        // Last, because the copies above use bp to walk down the old frame.
        w.Line("bp = frame;");
        return 0;
    }
    case 0xC9:
        w.Line("sp = bp;");
        w.Line("bp = " + w.Pop() + ";");
        return 0;
    case 0xCA:
    case 0xCB:
        w.Line("const uint16_t to = " + w.Pop() + ";");
        w.Line("const uint16_t segment = " + w.Pop() + ";");
        if (op == 0xCA) {
            w.Line("sp = static_cast<uint16_t>(sp + " + Hex(in.immediate) + ");");
        }
        w.Lines(exits.Leave("to", "segment"));
        return 1;
    case 0xCC:
        w.Interrupt("3");
        return 1;
    case 0xCD:
        w.Interrupt(Format("0x%02X", in.immediate));
        return 1;
    case 0xCE:
        w.Line("if (of != 0) {");
        {
            std::string inside;
            // A second writer with a string of its own, so that the interrupt's lines can be
            // indented as the body of the if. They end in a return, so only the case without
            // overflow reaches the exit below.
            Writer nested{in, inside};
            nested.Interrupt("4");
            out += Indent(inside);
        }
        w.Line("}");
        w.Lines(exits.GoTo(next));
        return 1;
    case 0xCF:
        // irqCheck whatever the popped IF: it only costs the run loop one look at the
        // interrupt controller.
        w.Line("const uint16_t to = " + w.Pop() + ";");
        w.Line("const uint16_t segment = " + w.Pop() + ";");
        w.Line("BlockUnpackFlags((" + w.Pop() +
               " & 0x0FD5) | 0x0002, fl, cf, pf, af, zf, sf, of);");
        w.Line("cpu.irqCheck = 1;");
        w.Lines(exits.Leave("to", "segment"));
        return 1;
    case 0xD4:
        // Decided here, since the divisor is part of the instruction; a division by a literal 0
        // does not get into the text.
        if (in.immediate == 0) {
            w.Interrupt("0"); // returns after the AAM, unlike the divisions
            return 1;
        }
        w.Line("const uint8_t low = static_cast<uint8_t>(ax);");
        // Quotient to AH, remainder to AL: 75 with the usual 10 gives 0x0705. The three flags then
        // come from AL alone.
        w.Line(Format("ax = static_cast<uint16_t>(((low / %u) << 8) | (low %% %u));", in.immediate,
                      in.immediate));
        w.Line("pf = BlockParityFlag(ax & 0xFFu);");
        w.Line("zf = BlockZeroFlag(ax & 0xFFu);");
        w.Line("sf = BlockSignFlag(ax & 0xFFu, 0);");
        return 0;
    case 0xD5:
        // The reverse of AAM, cut to 8 bits: 0x0705 with 10 gives 75. Assigning low to ax also
        // clears AH.
        w.Line(Format("const uint8_t low = static_cast<uint8_t>((ax >> 8) * %u + (ax & 0xFF));",
                      in.immediate));
        w.Line("ax = low;");
        w.Line("pf = BlockParityFlag(low);");
        w.Line("zf = BlockZeroFlag(low);");
        w.Line("sf = BlockSignFlag(low, 0);");
        return 0;
    case 0xD6:
        w.Line(w.SetReg(0, 0, "cf != 0 ? 0xFF : 0x00"));
        return 0;
    case 0xD7:
        w.Line(w.SetReg(0, 0,
                        "BlockRead8(" + w.SourceSegment() +
                            ", static_cast<uint16_t>(bx + (ax & 0xFF)))"));
        return 0;
    case 0xE0:
    case 0xE1:
    case 0xE2: {
        // The count goes down before the test and no flag changes. A CX of 0 wraps to 0xFFFF and
        // the jump is taken, so such a loop makes 65536 rounds.
        w.Line("cx = static_cast<uint16_t>(cx - 1);");
        const char* condition = op == 0xE0   ? "cx != 0 && zf == 0"
                                : op == 0xE1 ? "cx != 0 && zf != 0"
                                             : "cx != 0";
        w.Line(Format("if (%s) {", condition));
        w.Lines(Indent(exits.GoTo(in.target)));
        w.Line("}");
        w.Lines(exits.GoTo(next));
        return 1;
    }
    case 0xE3:
        w.Line("if (cx == 0) {");
        w.Lines(Indent(exits.GoTo(in.target)));
        w.Line("}");
        w.Lines(exits.GoTo(next));
        return 1;
    case 0xE4:
    case 0xE5:
    case 0xE6:
    case 0xE7:
    case 0xEC:
    case 0xED:
    case 0xEE:
    case 0xEF: {
        // The devices read the time from the cycles and may move it on (FinishSlice).
        const std::string port = op < 0xE8 ? Format("0x%02X", in.immediate) : "dx";
        w.Line("cpu.cycles = cycles;");
        // Bit 1 tells OUT from IN and bit 0 word from byte, the same for the immediate and the DX
        // forms.
        switch (op & 3) {
        case 0:
            w.Line(w.SetReg(0, 0, "PortIn(" + port + ")"));
            break;
        case 1: // the port + 1 of 0xFF is 0x100: no wrap at 8 bits
            w.Line("ax = BlockPortInWord(" + port + ");");
            break;
        case 2:
            w.Line("PortOut(" + port + ", static_cast<uint8_t>(ax));");
            break;
        default:
            w.Line("BlockPortOutWord(" + port + ", ax);");
            break;
        }
        w.Line("cycles = cpu.cycles;");
        w.Lines(exits.GoTo(next));
        return 1;
    }
    case 0xE8:
        // The return address goes onto the guest's stack even when the chain carries on in the
        // called code: RET pops it from there and the guest may read it.
        w.Push(Hex(next));
        w.Lines(exits.GoTo(in.target));
        return 1;
    case 0xE9:
    case 0xEB:
        w.Lines(exits.GoTo(in.target));
        return 1;
    case 0xEA:
        if (in.farSegment == in.segment) {
            w.Lines(exits.GoTo(in.target));
        } else {
            w.Lines(exits.Leave(Hex(in.target), Hex(in.farSegment)));
        }
        return 1;
    case 0xF5:
        w.Line("cf ^= FLAG_CF;");
        return 0;
    case 0xF6:
    case 0xF7: {
        w.Address();
        w.Line("const uint32_t v = " + w.ReadRm(isWord) + ";");
        switch (in.reg) {
        case 0:
        case 1:
            w.Line("const uint32_t a = v;");
            w.Line("const uint32_t b = " + Hex(in.immediate) + ";");
            AluOperation(w, 4, index, keep, "");
            return 0;
        case 2:
            // ~v sets the bits above the operand as well, so they are masked off. No flag is
            // touched.
            w.Line(w.WriteRm(isWord, Format("~v & %s", isWord ? "0xFFFFu" : "0xFFu")));
            return 0;
        case 3: // 0 - v: CF exactly when v is not 0
            w.Line("const uint32_t a = 0;");
            w.Line("const uint32_t b = v;");
            AluOperation(w, 5, index, keep, w.WriteRm(isWord, "r"));
            return 0;
        case 4:
        case 5:
            // MUL and IMUL take and return values only through AX, DX and the flags, so just these
            // are copied instead of the whole state.
            w.Line("cpu.AX = ax;");
            w.Line("cpu.DX = dx;");
            w.FlagsOut();
            w.Line(Format("MultiplyDivide(cpu, %d, v, %d);", in.reg, isWord));
            w.Line("ax = cpu.AX;");
            w.Line("dx = cpu.DX;");
            w.FlagsIn();
            return 0;
        default:
            // A divide error enters interrupt 0 with the return address at the division: the
            // whole state is then CpuState's, and the chain ends. The instructions after the
            // division have not run: their cycles, counted at the block's start, are given
            // back, so that the handler runs at the cycles the interpreter has there.
            w.HandOver();
            w.Line("cpu.startCS = " + Hex(in.segment) + ";");
            w.Line("cpu.startIP = " + Hex(in.offset) + ";");
            w.Line("cpu.IP = " + Hex(next) + ";");
            w.Line(Format("MultiplyDivide(cpu, %d, v, %d);", in.reg, isWord));
            // A division that succeeds leaves CS:IP at the next instruction, as set above; any
            // other place means that the interrupt was entered.
            w.Line(Format("if (cpu.IP != %s || cpu.CS != %s) {", Hex(next).c_str(),
                          Hex(in.segment).c_str()));
            if (exits.instructionsAfter > 0) {
                // One cycle for each instruction not run: with 3 instructions after the division,
                // 3 are given back.
                w.Line(Format("    cpu.cycles -= %d;", exits.instructionsAfter));
            }
            w.Line("    return 1;");
            w.Line("}");
            // Quotient and remainder are in AX and DX. The other registers still have their values
            // in the block's variables.
            w.Line("ax = cpu.AX;");
            w.Line("dx = cpu.DX;");
            return 0;
        }
    }
    case 0xF8:
        w.Line("cf = 0;");
        return 0;
    case 0xF9:
        w.Line("cf = FLAG_CF;");
        return 0;
    case 0xFA:
        // IF and DF have no variables of their own but live in fl. Turning interrupts off makes
        // none due, so unlike STI this needs no irqCheck and can go on by GoTo.
        w.Line("fl &= ~static_cast<uint32_t>(FLAG_IF);");
        w.Lines(exits.GoTo(next));
        return 1;
    case 0xFB:
        w.Line("fl |= FLAG_IF;");
        w.Line("cpu.irqCheck = 1;");
        w.Lines(exits.Leave(Hex(next)));
        return 1;
    case 0xFC:
        w.Line("fl &= ~static_cast<uint32_t>(FLAG_DF);");
        return 0;
    case 0xFD:
        w.Line("fl |= FLAG_DF;");
        return 0;
    case 0xFE:
    case 0xFF:
        w.Address();
        switch (in.reg) {
        case 0:
        case 1:
            w.Line("const uint32_t v = " + w.ReadRm(isWord) + ";");
            // As for 0x40-0x4F, but in either size and on memory too: the value before is kept as
            // v, and r is masked to the operand.
            w.Line(Format("const uint32_t r = (v %s 1) & %s;", in.reg ? "-" : "+",
                          isWord ? "0xFFFFu" : "0xFFu"));
            w.Line(w.WriteRm(isWord, "r"));
            Keep(w, index, keep, "v", "r");
            return 0;
        case 2:
            // The target is read before the return address is pushed, since the operand may lie in
            // the stack memory that the push overwrites.
            w.Line("const uint16_t to = " + w.ReadRm(1) + ";");
            w.Push(Hex(next));
            w.Lines(exits.Leave("to"));
            return 1;
        case 3:
        case 5:
            // A far pointer, offset word first. It exists only in memory: with a register operand
            // there would be no s and o, so that form must not come here.
            w.Line("const uint16_t off = BlockRead16(s, o);");
            w.Line("const uint16_t seg = BlockRead16(s, static_cast<uint16_t>(o + 2));");
            if (in.reg == 3) {
                w.Push(Hex(in.segment));
                w.Push(Hex(next));
            }
            w.Lines(exits.Leave("off", "seg"));
            return 1;
        case 4:
            w.Line("const uint16_t to = " + w.ReadRm(1) + ";");
            w.Lines(exits.Leave("to"));
            return 1;
        default: // 6: PUSH r/m16, read before SP moves
            w.Push(w.ReadRm(1));
            return 0;
        }
    default:
        // An opcode without a case adds no text and counts as running on to the next instruction,
        // so any opcode newly marked as translatable needs its case here.
        return 0;
    }
}
