// The instruction table against the interpreter, for every opcode and every operation of a
// group, in each ModR/M form: the bytes the table says the instruction takes are the bytes the
// interpreter consumes, an opcode the table calls invalid is one the interpreter faults on, the
// flags the interpreter changes are among those the table says it writes, no flag the table
// leaves out of its reads makes any difference to what the instruction does, and the ports it
// reaches are the table's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/instruction_table.h"
#include "cpu/interpreter.h"
#include "tests/support/cpu_fakes.h"

namespace {

constexpr uint16_t CODE_SEG = 0x1234;
constexpr uint16_t CODE_OFF = 0x0010;
constexpr uint16_t STACK_SEG = 0x3000;
constexpr uint16_t STACK_TOP = 0x0100;
constexpr uint16_t DATA_SEG = 0x4000;
constexpr uint16_t HANDLER_SEG = 0x5000;
// Every memory operand and every register holds this: a divisor that cannot fault, a bound
// that the register lies within, and the code segment for MOV CS, so that the code segment
// stays where it was.
constexpr uint16_t OPERAND = CODE_SEG;

// The ModR/M forms: a register, [SI+disp8], [BX+disp16], [disp16].
struct Form {
    const char* name;
    uint8_t modrm; // without the reg field
    std::vector<uint8_t> displacement;
    uint16_t address;
};
const Form FORMS[] = {
    {"register", 0xC0, {}, 0},
    {"[si+d8]", 0x44, {0x20}, 0x0020},
    {"[bx+d16]", 0x87, {0x00, 0x02}, 0x0200},
    {"[d16]", 0x06, {0x00, 0x03}, 0x0300},
};

struct Outcome {
    CpuState cpu;
    std::vector<uint8_t> memory; // the stack and the memory operands
    bool faulted = false;        // entered interrupt 6 with the instruction as return address
    bool port = false;           // read or wrote a port
};

std::vector<uint8_t> Snapshot() {
    std::vector<uint8_t> bytes;
    auto take = [&](uint16_t seg, uint16_t from, int count) {
        for (int i = 0; i < count; i++) {
            bytes.push_back(MemRead8(seg, static_cast<uint16_t>(from + i)));
        }
    };
    take(STACK_SEG, STACK_TOP - 0x20, 0x20);
    for (const Form& f : FORMS) {
        take(DATA_SEG, f.address, 4);
    }
    take(DATA_SEG, OPERAND, 4); // LES and XLAT land here
    return bytes;
}

struct Case {
    std::string name;
    std::vector<uint8_t> code;
    const InstructionInfo* info;
    uint16_t next; // the offset after the instruction, by the table
};

// The instruction with operands that make every transfer land on the next instruction.
Case Build(uint8_t opcode, int reg, const Form* form) {
    Case c;
    c.info = &DescribeInstruction(opcode, reg);
    c.code.push_back(opcode);
    c.name = std::to_string(opcode);
    if (form != nullptr) {
        c.code.push_back(static_cast<uint8_t>(form->modrm | (reg << 3)));
        c.code.insert(c.code.end(), form->displacement.begin(), form->displacement.end());
        c.name += " /" + std::to_string(reg) + " " + form->name;
    }
    const uint16_t next =
        static_cast<uint16_t>(CODE_OFF + c.code.size() + OperandBytes(c.info->operand));
    switch (c.info->operand) {
    case Operand::NONE:
        break;
    case Operand::BYTE:
    case Operand::SIGNED_BYTE:
        c.code.push_back(3);
        break;
    case Operand::WORD:
        c.code.insert(c.code.end(), {3, 0});
        break;
    case Operand::WORD_BYTE:
        c.code.insert(c.code.end(), {4, 0, 0});
        break;
    case Operand::FAR:
        c.code.insert(c.code.end(),
                      {static_cast<uint8_t>(next), static_cast<uint8_t>(next >> 8),
                       static_cast<uint8_t>(CODE_SEG), static_cast<uint8_t>(CODE_SEG >> 8)});
        break;
    case Operand::REL8:
        c.code.push_back(0);
        break;
    case Operand::REL16:
        c.code.insert(c.code.end(), {0, 0});
        break;
    }
    c.next = next;
    return c;
}

Outcome Execute(const Case& c, uint16_t flags) {
    FakesReset();
    ResetCpu(Cpu);
    for (int n = 0; n < 256; n++) {
        SetVector(n, HANDLER_SEG, static_cast<uint16_t>(n * 0x10));
    }
    uint32_t linear = CODE_SEG * 16u + CODE_OFF;
    for (uint8_t b : c.code) {
        GuestMemory[linear++] = b;
    }
    for (const Form& f : FORMS) {
        MemWrite16(DATA_SEG, f.address, OPERAND);
        MemWrite16(DATA_SEG, static_cast<uint16_t>(f.address + 2), OPERAND);
    }
    Cpu.AX = OPERAND;
    Cpu.CX = 2; // LOOP goes on, a shift by CL shifts
    Cpu.DX = 0; // a word division fits
    Cpu.BX = 0;
    Cpu.SI = 0;
    Cpu.DI = 0x0040;
    Cpu.BP = 0x0080;
    Cpu.SP = STACK_TOP;
    Cpu.CS = CODE_SEG;
    Cpu.IP = CODE_OFF;
    Cpu.SS = STACK_SEG;
    Cpu.DS = DATA_SEG;
    Cpu.ES = DATA_SEG;
    Cpu.FLAGS = flags;
    InterpretOne(Cpu);
    Outcome o;
    o.cpu = Cpu;
    o.memory = Snapshot();
    o.port = !Fakes.portAccesses.empty();
    o.faulted = Cpu.CS == HANDLER_SEG && Cpu.IP == 6 * 0x10 &&
                MemRead16(STACK_SEG, STACK_TOP - 6) == CODE_OFF &&
                MemRead16(STACK_SEG, STACK_TOP - 4) == CODE_SEG;
    return o;
}

// The instruction went on where the table's length says, or entered a handler that returns
// there, or (a near or far call through an operand) pushed that as its return address.
void ExpectLength(const Case& c, const Outcome& o) {
    const CpuState& cpu = o.cpu;
    switch (c.info->flow) {
    case Flow::INDIRECT:
        return; // the stack or an operand says where it goes
    case Flow::INDIRECT_CALL: {
        const uint16_t pushed = c.code[1] >> 3 & 1 ? STACK_TOP - 4 : STACK_TOP - 2;
        EXPECT_EQ(MemRead16(STACK_SEG, pushed), c.next) << c.name;
        return;
    }
    default:
        break;
    }
    if (cpu.CS == HANDLER_SEG) {
        EXPECT_EQ(c.info->flow, Flow::INTERRUPT) << c.name;
        EXPECT_EQ(MemRead16(STACK_SEG, STACK_TOP - 6), c.next) << c.name;
        return;
    }
    EXPECT_EQ(cpu.CS, CODE_SEG) << c.name;
    EXPECT_EQ(cpu.IP, c.next) << c.name;
}

bool SameRegisters(const CpuState& a, const CpuState& b, uint16_t flagsMask) {
    return a.AX == b.AX && a.CX == b.CX && a.DX == b.DX && a.BX == b.BX && a.SP == b.SP &&
           a.BP == b.BP && a.SI == b.SI && a.DI == b.DI && a.ES == b.ES && a.CS == b.CS &&
           a.SS == b.SS && a.DS == b.DS && a.IP == b.IP && a.halted == b.halted &&
           ((a.FLAGS ^ b.FLAGS) & flagsMask) == 0;
}

void Check(const Case& c) {
    const InstructionInfo& info = *c.info;
    const uint16_t clear = 0x0002;
    const uint16_t set = 0x0002 | FLAGS_ARITHMETIC;
    const Outcome fromClear = Execute(c, clear);
    const Outcome fromSet = Execute(c, set);
    const bool invalid = !info.translatable && info.flow == Flow::INDIRECT;
    const bool registerForm = info.hasModRM && c.code[1] >= 0xC0;
    const bool faults = invalid || (info.memoryOnly && registerForm);
    EXPECT_EQ(fromClear.faulted, faults) << c.name;
    EXPECT_EQ(fromSet.faulted, faults) << c.name;
    if (faults) {
        return; // a fault hands the flags to the guest's handler, and no block holds one
    }
    if (!info.translatable && fromClear.cpu.CS == HANDLER_SEG) {
        return; // BOUND out of its bounds: only the interpreter runs it
    }
    EXPECT_EQ(fromClear.port, info.port) << c.name;
    ExpectLength(c, fromClear);
    ExpectLength(c, fromSet);
    EXPECT_EQ((fromClear.cpu.FLAGS ^ clear) & FLAGS_ARITHMETIC & ~info.writes, 0) << c.name;
    EXPECT_EQ((fromSet.cpu.FLAGS ^ set) & FLAGS_ARITHMETIC & ~info.writes, 0) << c.name;
    for (uint16_t flag = 1; flag != 0; flag = static_cast<uint16_t>(flag << 1)) {
        if ((flag & FLAGS_ARITHMETIC & ~info.reads) == 0) {
            continue;
        }
        for (uint16_t base : {clear, set}) {
            const Outcome plain = Execute(c, base);
            const Outcome flipped = Execute(c, static_cast<uint16_t>(base ^ flag));
            // A flag it leaves alone comes out as it went in; the rest must not tell.
            const uint16_t mask = (info.writes & flag) != 0 ? 0xFFFF : ~flag;
            EXPECT_TRUE(SameRegisters(plain.cpu, flipped.cpu, mask))
                << c.name << " reads flag " << flag;
            EXPECT_EQ(plain.memory, flipped.memory) << c.name << " reads flag " << flag;
        }
    }
}

TEST(InstructionTableTest, EveryOpcodeTakesTheBytesAndFlagsTheInterpreterDoes) {
    for (int opcode = 0; opcode < 256; opcode++) {
        const InstructionInfo& first = DescribeInstruction(static_cast<uint8_t>(opcode), 0);
        if (first.isPrefix) {
            continue;
        }
        if (!first.hasModRM) {
            Check(Build(static_cast<uint8_t>(opcode), 0, nullptr));
            continue;
        }
        for (int reg = 0; reg < 8; reg++) {
            for (const Form& form : FORMS) {
                Check(Build(static_cast<uint8_t>(opcode), reg, &form));
            }
        }
    }
}

// A prefix is one byte that the instruction after it goes on from.
TEST(InstructionTableTest, PrefixesAreOneByteBeforeTheInstruction) {
    int prefixes = 0;
    for (int opcode = 0; opcode < 256; opcode++) {
        if (!DescribeInstruction(static_cast<uint8_t>(opcode), 0).isPrefix) {
            continue;
        }
        prefixes++;
        Case c = Build(0x90, 0, nullptr);
        c.code.insert(c.code.begin(), static_cast<uint8_t>(opcode));
        c.next = static_cast<uint16_t>(c.next + 1);
        c.name = "prefix " + std::to_string(opcode);
        const Outcome o = Execute(c, 0x0002);
        EXPECT_EQ(o.cpu.IP, c.next) << c.name;
    }
    EXPECT_EQ(prefixes, 7); // ES, CS, SS, DS, LOCK, REPNE, REP
}

} // namespace
