#include "decode.h"

namespace {

struct Reader {
    CodeReader read;
    Instruction& in;
    int ok = 1;

    uint8_t Byte() {
        uint8_t b = 0;
        if (in.length >= 16 ||
            !read(in.segment, static_cast<uint16_t>(in.offset + in.length), &b)) {
            ok = 0;
            return 0;
        }
        in.bytes[in.length++] = b;
        return b;
    }
    uint16_t Word() {
        uint8_t low = Byte();
        return static_cast<uint16_t>(low | (Byte() << 8));
    }
    uint16_t SignedByte() { return static_cast<uint16_t>(static_cast<int8_t>(Byte())); }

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
        if (op == 0x26 || op == 0x2E || op == 0x36 || op == 0x3E) {
            out.segOverride = (op >> 3) & 3;
        } else if (op == 0xF2 || op == 0xF3) {
            out.rep = op;
        } else if (op != 0xF0) {
            break;
        }
    }
    out.opcode = op;
    out.translatable = 1;
    auto relative = [&](uint16_t rel) { out.target = static_cast<uint16_t>(out.Next() + rel); };

    if (op < 0x40 && (op & 7) < 6) { // the eight ALU operations
        if ((op & 7) < 4) {
            r.ModRM();
        } else {
            out.immediate = (op & 1) ? r.Word() : r.Byte();
        }
    } else if (op >= 0x70 && op <= 0x7F) {
        relative(r.SignedByte());
        out.flow = Flow::BRANCH;
    } else if (op >= 0xB0 && op <= 0xB7) {
        out.immediate = r.Byte();
    } else if (op >= 0xB8 && op <= 0xBF) {
        out.immediate = r.Word();
    } else if (op >= 0xD8 && op <= 0xDF) {
        r.ModRM();
    } else {
        switch (op) {
        case 0x06:
        case 0x16:
        case 0x1E:
        case 0x0E:
        case 0x07:
        case 0x17:
        case 0x1F:
        case 0x27:
        case 0x2F:
        case 0x37:
        case 0x3F:
        case 0x60:
        case 0x61:
        case 0x90:
        case 0x91:
        case 0x92:
        case 0x93:
        case 0x94:
        case 0x95:
        case 0x96:
        case 0x97:
        case 0x98:
        case 0x99:
        case 0x9B:
        case 0x9C:
        case 0x9E:
        case 0x9F:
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
        case 0xC9:
        case 0xD6:
        case 0xD7:
        case 0xF5:
        case 0xF8:
        case 0xF9:
        case 0xFC:
        case 0xFD:
            break;
        case 0x6C:
        case 0x6D:
        case 0x6E:
        case 0x6F:
        case 0x9D:
        case 0xEC:
        case 0xED:
        case 0xEE:
        case 0xEF:
        case 0xFA:
        case 0xFB:
            out.flow = Flow::NEXT_ENDS;
            break;
        case 0xE4:
        case 0xE5:
        case 0xE6:
        case 0xE7:
            out.immediate = r.Byte();
            out.flow = Flow::NEXT_ENDS;
            break;
        case 0x40:
        case 0x41:
        case 0x42:
        case 0x43:
        case 0x44:
        case 0x45:
        case 0x46:
        case 0x47:
        case 0x48:
        case 0x49:
        case 0x4A:
        case 0x4B:
        case 0x4C:
        case 0x4D:
        case 0x4E:
        case 0x4F:
        case 0x50:
        case 0x51:
        case 0x52:
        case 0x53:
        case 0x54:
        case 0x55:
        case 0x56:
        case 0x57:
        case 0x58:
        case 0x59:
        case 0x5A:
        case 0x5B:
        case 0x5C:
        case 0x5D:
        case 0x5E:
        case 0x5F:
            break;
        case 0x62: // BOUND faults: left to the interpreter
            r.ModRM();
            out.translatable = 0;
            out.flow = Flow::NEXT_ENDS;
            break;
        case 0x68:
            out.immediate = r.Word();
            break;
        case 0x6A:
            out.immediate = r.SignedByte();
            break;
        case 0x69:
            r.ModRM();
            out.immediate = r.Word();
            break;
        case 0x6B:
            r.ModRM();
            out.immediate = r.SignedByte();
            break;
        case 0x80:
        case 0x82:
        case 0xC0:
        case 0xC1:
        case 0xC6:
            r.ModRM();
            out.immediate = r.Byte();
            break;
        case 0x81:
        case 0xC7:
            r.ModRM();
            out.immediate = r.Word();
            break;
        case 0x83:
            r.ModRM();
            out.immediate = r.SignedByte();
            break;
        case 0x84:
        case 0x85:
        case 0x86:
        case 0x87:
        case 0x88:
        case 0x89:
        case 0x8A:
        case 0x8B:
        case 0x8C:
        case 0x8F:
        case 0xD0:
        case 0xD1:
        case 0xD2:
        case 0xD3:
            r.ModRM();
            break;
        case 0x8D: // LEA, LES, LDS of a register have no address: they fault
        case 0xC4:
        case 0xC5:
            r.ModRM();
            out.translatable = out.mod != 3;
            break;
        case 0x8E:
            r.ModRM();
            if ((out.reg & 3) == 1) {
                out.flow = Flow::NEW_CS;
            }
            break;
        case 0x9A:
            out.target = r.Word();
            out.farSegment = r.Word();
            out.flow = Flow::FAR_CALL;
            break;
        case 0xA0:
        case 0xA1:
        case 0xA2:
        case 0xA3:
            out.immediate = r.Word();
            break;
        case 0xA8:
            out.immediate = r.Byte();
            break;
        case 0xA9:
            out.immediate = r.Word();
            break;
        case 0xC2:
        case 0xCA:
            out.immediate = r.Word();
            out.flow = Flow::INDIRECT;
            break;
        case 0xC3:
        case 0xCB:
        case 0xCF:
            out.flow = Flow::INDIRECT;
            break;
        case 0xC8:
            out.immediate = r.Word();
            out.immediate2 = r.Byte();
            break;
        case 0xCC:
        case 0xCE:
            out.flow = Flow::INTERRUPT;
            break;
        case 0xCD:
            out.immediate = r.Byte();
            out.flow = Flow::INTERRUPT;
            break;
        case 0xD4:
            out.immediate = r.Byte();
            if (out.immediate == 0) {
                out.flow = Flow::INTERRUPT;
            }
            break;
        case 0xD5:
            out.immediate = r.Byte();
            break;
        case 0xE0:
        case 0xE1:
        case 0xE2:
        case 0xE3:
            relative(r.SignedByte());
            out.flow = Flow::BRANCH;
            break;
        case 0xE8:
            relative(r.Word());
            out.flow = Flow::CALL;
            break;
        case 0xE9:
            relative(r.Word());
            out.flow = Flow::JUMP;
            break;
        case 0xEB:
            relative(r.SignedByte());
            out.flow = Flow::JUMP;
            break;
        case 0xEA:
            out.target = r.Word();
            out.farSegment = r.Word();
            out.flow = Flow::FAR_JUMP;
            break;
        case 0xF4: // HLT waits in the run loop
            out.translatable = 0;
            out.flow = Flow::NEXT_ENDS;
            break;
        case 0xF6:
        case 0xF7:
            r.ModRM();
            if (out.reg < 2) {
                out.immediate = (op & 1) ? r.Word() : r.Byte();
            }
            break;
        case 0xFE:
            r.ModRM();
            out.translatable = out.reg < 2;
            break;
        case 0xFF:
            r.ModRM();
            switch (out.reg) {
            case 2:
                out.flow = Flow::INDIRECT_CALL;
                break;
            case 3:
                out.flow = Flow::INDIRECT_CALL;
                out.translatable = out.mod != 3;
                break;
            case 4:
                out.flow = Flow::INDIRECT;
                break;
            case 5:
                out.flow = Flow::INDIRECT;
                out.translatable = out.mod != 3;
                break;
            case 7:
                out.translatable = 0;
                break;
            default:
                break;
            }
            break;
        default: // 0Fh, 63h-67h, F1h (the host trap exists only in the ROM's stubs)
            out.translatable = 0;
            out.flow = Flow::INDIRECT;
            break;
        }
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
