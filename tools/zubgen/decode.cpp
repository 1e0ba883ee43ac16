#include "decode.h"

namespace {

// Failure is sticky: once ok is 0 nothing sets it back, so the operand code can read on without
// testing each byte and the result is checked once at the end.
struct Reader {
    CodeReader read;
    Instruction& in;
    int ok = 1;

    uint8_t Byte() {
        uint8_t b = 0;
        // The limit of 16 also ends an endless run of prefixes. The fetch offset wraps inside the
        // segment: the second byte of an instruction at FFFFh comes from 0000h.
        if (in.length >= 16 ||
            !read(in.segment, static_cast<uint16_t>(in.offset + in.length), &b)) {
            ok = 0;
            return 0;
        }
        in.bytes[in.length++] = b;
        return b;
    }
    uint16_t Word() {
        // The low byte is fetched in its own statement because C++ leaves the evaluation order of
        // the operands of | open, and the two reads must not swap.
        uint8_t low = Byte();
        return static_cast<uint16_t>(low | (Byte() << 8));
    }
    // Sign-extends to 16 bits: 80h becomes FF80h, so adding it modulo 65536 subtracts 128.
    uint16_t SignedByte() { return static_cast<uint16_t>(static_cast<int8_t>(Byte())); }

    // Splits the byte into its 2-3-3 bit fields and reads the displacement that follows: 46h gives
    // mod 1, reg 0, rm 6 and one signed byte.
    void ModRM() {
        uint8_t b = Byte();
        in.hasModRM = 1;
        in.mod = b >> 6;
        in.reg = (b >> 3) & 7;
        in.rm = b & 7;
        if (in.mod == 1) {
            in.displacement = SignedByte();
        } else if (in.mod == 2 || (in.mod == 0 && in.rm == 6)) {
            in.displacement = Word();
        }
    }
};

} // namespace

int DecodeInstruction(CodeReader read, uint16_t segment, uint16_t offset, Instruction& out) {
    out = Instruction{};
    out.segment = segment;
    out.offset = offset;
    Reader r{read, out};
    uint8_t op;
    for (;;) {
        op = r.Byte();
        if (!r.ok) {
            return 0;
        }
        if (!DescribeInstruction(op, 0).isPrefix) {
            break;
        }
        if (op == 0xF2 || op == 0xF3) {
            out.rep = op;
        } else if (op != 0xF0) {
            out.segOverride = (op >> 3) & 3;
        }
    }
    out.opcode = op;
    const InstructionInfo* info = &DescribeInstruction(op, 0);
    if (info->hasModRM) {
        r.ModRM();
        info = &DescribeInstruction(op, out.reg); // a group's operation is in the reg field
    }
    auto relative = [&](uint16_t rel) { out.target = static_cast<uint16_t>(out.Next() + rel); };
    switch (info->operand) {
    case Operand::NONE:
        break;
    case Operand::BYTE:
        out.immediate = r.Byte();
        break;
    case Operand::SIGNED_BYTE:
        out.immediate = r.SignedByte();
        break;
    case Operand::WORD:
        out.immediate = r.Word();
        break;
    case Operand::WORD_BYTE:
        out.immediate = r.Word();
        out.immediate2 = r.Byte();
        break;
    case Operand::FAR:
        out.target = r.Word();
        out.farSegment = r.Word();
        break;
    case Operand::REL8:
        relative(r.SignedByte());
        break;
    case Operand::REL16:
        relative(r.Word());
        break;
    }
    out.flow = info->flow;
    out.translatable = info->translatable && !(info->memoryOnly && out.mod == 3);
    if (op == 0xD4 && out.immediate == 0) { // AAM 0 is a divide error
        out.flow = Flow::INTERRUPT;
    }
    // A repeated string instruction adds its elements to the cycles as it runs, so a block
    // cannot tell beforehand whether the slice's target falls after it: it ends its block, and
    // the next block runs only when it ends by the target (the interpreter stops right after
    // the repeated instruction when it has reached it).
    if (out.rep != 0 && out.flow == Flow::NEXT &&
        ((op >= 0xA4 && op <= 0xA7) || (op >= 0xAA && op <= 0xAF))) {
        out.flow = Flow::NEXT_ENDS;
    }
    if (!out.translatable && out.flow != Flow::NEXT_ENDS) {
        out.flow = Flow::INDIRECT; // where a fault goes is the guest's business
    }
    return r.ok;
}
