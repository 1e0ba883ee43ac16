// The interpreter where the hardware vectors do not reach: invalid opcodes, the host trap,
// prefixes, coprocessor escapes, ENTER, fault return addresses, cycle counting, segment wrap,
// the order of VGA and port accesses, DAS's borrow.
#include <gtest/gtest.h>

#include <vector>

#include "cpu/cpu.h"
#include "cpu/interpreter.h"
#include "cpu/run_loop.h"
#include "tests/support/cpu_fakes.h"

namespace {

constexpr uint16_t CODE_SEG = 0x1234;
constexpr uint16_t CODE_OFF = 0x0010;
constexpr uint16_t STACK_SEG = 0x3000;
constexpr uint16_t HANDLER_SEG = 0x5000;

class InterpreterTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakesReset();
        ResetCpu(Cpu);
        Cpu.CS = CODE_SEG;
        Cpu.IP = CODE_OFF;
        Cpu.SS = STACK_SEG;
        Cpu.SP = 0x0100;
        Cpu.DS = 0x4000;
        Cpu.ES = 0x6000;
        Cpu.FLAGS = 0x0002;
        for (int n = 0; n < 256; n++) {
            SetVector(n, HANDLER_SEG, static_cast<uint16_t>(n * 0x10));
        }
    }

    void Run(std::initializer_list<uint8_t> code) {
        PokeBytes(Cpu.CS, Cpu.IP, code);
        InterpretOne(Cpu);
    }

    uint16_t StackWord(uint16_t offset) { return MemRead16(STACK_SEG, offset); }

    // The processor is at the start of interrupt vector n's handler, having pushed
    // returnSeg:returnOff and the FLAGS of before.
    void ExpectInterrupt(int n, uint16_t returnSeg, uint16_t returnOff, uint16_t flags) {
        EXPECT_EQ(Cpu.CS, HANDLER_SEG);
        EXPECT_EQ(Cpu.IP, n * 0x10);
        ASSERT_EQ(Cpu.SP, 0x00FA);
        EXPECT_EQ(StackWord(0x00FA), returnOff);
        EXPECT_EQ(StackWord(0x00FC), returnSeg);
        EXPECT_EQ(StackWord(0x00FE), flags);
        EXPECT_EQ(Cpu.FLAGS & (FLAG_IF | FLAG_TF), 0);
    }
};

struct InvalidCase {
    const char* name;
    std::vector<uint8_t> code;
};

TEST_F(InterpreterTest, InvalidOpcodesReturnToTheirFirstByte) {
    const InvalidCase cases[] = {
        {"0F", {0x0F, 0x00}},
        {"63", {0x63, 0xC0}},
        {"64", {0x64, 0x90}},
        {"65", {0x65, 0x90}},
        {"66", {0x66, 0x90}},
        {"67", {0x67, 0x90}},
        {"F1 outside F000h", {0xF1, 0x21}},
        {"FE /2", {0xFE, 0xD0}},
        {"FE /7 with a memory operand", {0xFE, 0x3E, 0x34, 0x12}},
        {"FF /7", {0xFF, 0xF8}},
        {"LEA with a register", {0x8D, 0xC3}},
        {"LES with a register", {0xC4, 0xC3}},
        {"LDS with a register", {0xC5, 0xC3}},
        {"BOUND with a register", {0x62, 0xC3}},
        {"CALL far with a register", {0xFF, 0xD8}},
        {"JMP far with a register", {0xFF, 0xE8}},
        {"after prefixes", {0x2E, 0xF3, 0xF0, 0x0F}},
    };
    for (const InvalidCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Cpu.FLAGS = 0x0202 | FLAG_CF;
        Cpu.AX = 0x1111;
        Cpu.BX = 0x2222;
        for (size_t i = 0; i < c.code.size(); i++) {
            GuestMemory[CODE_SEG * 16 + CODE_OFF + i] = c.code[i];
        }
        InterpretOne(Cpu);
        ExpectInterrupt(6, CODE_SEG, CODE_OFF, 0x0202 | FLAG_CF);
        EXPECT_EQ(Cpu.cycles, 1u);
        EXPECT_EQ(Cpu.AX, 0x1111);
        EXPECT_EQ(Cpu.BX, 0x2222);
        EXPECT_TRUE(Fakes.hostTraps.empty());
    }
}

TEST_F(InterpreterTest, HostTrapOnlyInTheRomStubSegment) {
    Cpu.CS = 0xF000;
    Cpu.IP = 0x0084;
    Run({0xF1, 0x21, 0xCF});
    EXPECT_EQ(Fakes.hostTraps, std::vector<int>{0x21});
    EXPECT_EQ(Cpu.CS, 0xF000);
    EXPECT_EQ(Cpu.IP, 0x0086);
    EXPECT_EQ(Cpu.SP, 0x0100);

    SetUp();
    Cpu.CS = 0x2000;
    Cpu.IP = 0x0005;
    Run({0xF1, 0x21});
    EXPECT_TRUE(Fakes.hostTraps.empty());
    ExpectInterrupt(6, 0x2000, 0x0005, 0x0002);
}

TEST_F(InterpreterTest, PrefixesLastOverrideAndLastRepeatWin) {
    // ES: CS: MOV AX, [BX] reads CS:[BX].
    Cpu.BX = 0x0100;
    PokeBytes(CODE_SEG, 0x0100, {0x34, 0x12});
    PokeBytes(Cpu.ES, 0x0100, {0xAA, 0xAA});
    Run({0x26, 0x2E, 0x8B, 0x07});
    EXPECT_EQ(Cpu.AX, 0x1234);
    EXPECT_EQ(Cpu.cycles, 1u);
    EXPECT_EQ(Cpu.IP, CODE_OFF + 4);

    // REP REPNE CMPSB compares while not equal: the first pair differs, the second is equal.
    SetUp();
    Cpu.CX = 5;
    Cpu.SI = 0x0010;
    Cpu.DI = 0x0020;
    PokeBytes(Cpu.DS, 0x0010, {1, 7});
    PokeBytes(Cpu.ES, 0x0020, {2, 7});
    Run({0xF3, 0xF2, 0xA6});
    EXPECT_EQ(Cpu.CX, 3);
    EXPECT_EQ(Cpu.SI, 0x0012);
    EXPECT_NE(Cpu.FLAGS & FLAG_ZF, 0);

    // LOCK anywhere among the prefixes changes nothing; a segment override before a string
    // instruction applies to its source only.
    SetUp();
    Cpu.CX = 2;
    Cpu.SI = 0x0000;
    Cpu.DI = 0x0000;
    PokeBytes(Cpu.SS, 0x0000, {0x55, 0x66});
    Run({0xF0, 0x36, 0xF0, 0xF3, 0xF0, 0xA4});
    EXPECT_EQ(GuestMemory[Cpu.ES * 16 + 0], 0x55);
    EXPECT_EQ(GuestMemory[Cpu.ES * 16 + 1], 0x66);
    EXPECT_EQ(Cpu.CX, 0);
    EXPECT_EQ(Cpu.IP, CODE_OFF + 6);
    EXPECT_EQ(Cpu.cycles, 3u);
}

TEST_F(InterpreterTest, CoprocessorEscapesSkipTheirOperand) {
    struct Case {
        std::vector<uint8_t> code;
        uint16_t length;
    };
    const Case cases[] = {
        {{0xD8, 0xC1}, 2},             // register form
        {{0xD9, 0x07}, 2},             // [BX]
        {{0xDA, 0x47, 0x05}, 3},       // [BX+5]
        {{0xDB, 0x87, 0x34, 0x12}, 4}, // [BX+1234h]
        {{0xDC, 0x06, 0x34, 0x12}, 4}, // [1234h]
        {{0x26, 0xDF, 0x06, 0x00, 0xA0}, 5},
    };
    for (const Case& c : cases) {
        SetUp();
        Cpu.ES = 0xA000; // an access would show as a VGA call
        Cpu.FLAGS = 0x08D7;
        for (size_t i = 0; i < c.code.size(); i++) {
            GuestMemory[CODE_SEG * 16 + CODE_OFF + i] = c.code[i];
        }
        InterpretOne(Cpu);
        EXPECT_EQ(Cpu.IP, CODE_OFF + c.length);
        EXPECT_EQ(Cpu.FLAGS, 0x08D7);
        EXPECT_EQ(Cpu.SP, 0x0100);
        EXPECT_TRUE(Fakes.vgaAccesses.empty());
    }
}

TEST_F(InterpreterTest, EnterBuildsNestedFramesAndLeaveUndoesThem) {
    // ENTER 4, 0 is PUSH BP; BP = SP; SP -= 4.
    Cpu.BP = 0x7777;
    Run({0xC8, 0x04, 0x00, 0x00});
    EXPECT_EQ(StackWord(0x00FE), 0x7777);
    EXPECT_EQ(Cpu.BP, 0x00FE);
    EXPECT_EQ(Cpu.SP, 0x00FA);
    Run({0xC9}); // LEAVE
    EXPECT_EQ(Cpu.SP, 0x0100);
    EXPECT_EQ(Cpu.BP, 0x7777);

    // ENTER 0, 1 pushes BP and then the new frame pointer.
    SetUp();
    Cpu.BP = 0x7777;
    Run({0xC8, 0x00, 0x00, 0x01});
    EXPECT_EQ(StackWord(0x00FE), 0x7777);
    EXPECT_EQ(StackWord(0x00FC), 0x00FE);
    EXPECT_EQ(Cpu.BP, 0x00FE);
    EXPECT_EQ(Cpu.SP, 0x00FC);

    // ENTER 6, 3 (level taken AND 1Fh, so 23h is 3) copies the two outer frame pointers.
    SetUp();
    Cpu.BP = 0x00F0;
    PokeBytes(STACK_SEG, 0x00EE, {0x11, 0x11});
    PokeBytes(STACK_SEG, 0x00EC, {0x22, 0x22});
    Run({0xC8, 0x06, 0x00, 0x23});
    EXPECT_EQ(StackWord(0x00FE), 0x00F0);
    EXPECT_EQ(StackWord(0x00FC), 0x1111);
    EXPECT_EQ(StackWord(0x00FA), 0x2222);
    EXPECT_EQ(StackWord(0x00F8), 0x00FE);
    EXPECT_EQ(Cpu.BP, 0x00FE);
    EXPECT_EQ(Cpu.SP, 0x00F8 - 6);
}

TEST_F(InterpreterTest, DivideErrorReturnsToThePrefixesAamToTheNextInstruction) {
    Cpu.FLAGS = 0x0202;
    Cpu.AX = 0x1234;
    Cpu.DX = 0x0001;
    Cpu.BX = 0x0040;
    // CS: REP DIV WORD [BX] by zero.
    Run({0x2E, 0xF3, 0xF7, 0x37});
    ExpectInterrupt(0, CODE_SEG, CODE_OFF, 0x0202);
    EXPECT_EQ(Cpu.AX, 0x1234);
    EXPECT_EQ(Cpu.DX, 0x0001);

    // IDIV BL with a quotient of 128 does not fit.
    SetUp();
    Cpu.AX = 0xFF80;
    Cpu.BX = 0x00FF;
    Run({0xF6, 0xFB});
    ExpectInterrupt(0, CODE_SEG, CODE_OFF, 0x0002);
    EXPECT_EQ(Cpu.AX, 0xFF80);

    // AAM 0 returns after the AAM.
    SetUp();
    Cpu.AX = 0x0055;
    Run({0xD4, 0x00});
    ExpectInterrupt(0, CODE_SEG, CODE_OFF + 2, 0x0002);
    EXPECT_EQ(Cpu.AX, 0x0055);
}

TEST_F(InterpreterTest, RepeatedStringInstructionsCostOneCyclePerIteration) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint16_t cx;
        uint64_t cycles;
        uint16_t cxAfter;
    };
    // The source holds 1 2 3 4 5, the destination 1 2 9 9 9.
    const Case cases[] = {
        {"MOVSB without REP", {0xA4}, 3, 1, 3},
        {"REP MOVSB, CX = 0", {0xF3, 0xA4}, 0, 1, 0},
        {"REP MOVSB, CX = 3", {0xF3, 0xA4}, 3, 4, 0},
        {"REP STOSW, CX = 5", {0xF3, 0xAB}, 5, 6, 0},
        {"REPE CMPSB stops after the first unequal pair", {0xF3, 0xA6}, 5, 4, 2},
        {"REPNE SCASB stops on the match", {0xF2, 0xAE}, 5, 4, 2},
        {"REP LODSB", {0xF3, 0xAC}, 4, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Cpu.CX = c.cx;
        Cpu.SI = 0x0000;
        Cpu.DI = 0x0000;
        Cpu.AX = 0x0009;
        PokeBytes(Cpu.DS, 0, {1, 2, 3, 4, 5});
        PokeBytes(Cpu.ES, 0, {1, 2, 9, 9, 9});
        for (size_t i = 0; i < c.code.size(); i++) {
            GuestMemory[CODE_SEG * 16 + CODE_OFF + i] = c.code[i];
        }
        InterpretOne(Cpu);
        EXPECT_EQ(Cpu.cycles, c.cycles);
        EXPECT_EQ(Cpu.CX, c.cxAfter);
        EXPECT_EQ(Cpu.IP, CODE_OFF + c.code.size());
    }
}

TEST_F(InterpreterTest, WordOperandsWrapInsideTheirSegment) {
    // MOV AX, [FFFFh]: the high byte comes from offset 0 of the same segment.
    PokeBytes(Cpu.DS, 0xFFFF, {0x34});
    PokeBytes(Cpu.DS, 0x0000, {0x12});
    Run({0xA1, 0xFF, 0xFF});
    EXPECT_EQ(Cpu.AX, 0x1234);

    // PUSH with SP = 1 writes SS:FFFFh and SS:0000h.
    SetUp();
    Cpu.SP = 0x0001;
    Cpu.AX = 0xBEEF;
    Run({0x50});
    EXPECT_EQ(Cpu.SP, 0xFFFF);
    EXPECT_EQ(GuestMemory[STACK_SEG * 16 + 0xFFFF], 0xEF);
    EXPECT_EQ(GuestMemory[STACK_SEG * 16 + 0x0000], 0xBE);

    // A word written across the top of conventional RAM: low byte in RAM, high to the VGA.
    SetUp();
    Cpu.DS = 0x9FFF;
    Cpu.AX = 0xA55A;
    Run({0xA3, 0x0F, 0x00});
    EXPECT_EQ(GuestMemory[0x9FFFF], 0x5A);
    EXPECT_EQ(Fakes.vgaAccesses, (std::vector<VgaAccess>{{'w', 0xA0000, 0xA5}}));

    // A word written to FFFF:FFFFh: the low byte lands above 1 MB, the high byte in the ROM.
    SetUp();
    GuestMemory[0xFFFF0] = 0xCB;
    Cpu.DS = 0xFFFF;
    Cpu.AX = 0x1234;
    Run({0xA3, 0xFF, 0xFF});
    EXPECT_EQ(GuestMemory[0x10FFEF], 0x34);
    EXPECT_EQ(GuestMemory[0xFFFF0], 0xCB);
}

TEST_F(InterpreterTest, VgaWindowSeesEveryByteInOrder) {
    // A read-modify-write: ADD [A000:0001h], AX reads both bytes, then writes both.
    Cpu.DS = 0xA000;
    Cpu.AX = 0x0101;
    Fakes.vgaMemory[1] = 0x10;
    Fakes.vgaMemory[2] = 0x20;
    Run({0x01, 0x06, 0x01, 0x00});
    EXPECT_EQ(Fakes.vgaAccesses, (std::vector<VgaAccess>{{'r', 0xA0001, 0x10},
                                                         {'r', 0xA0002, 0x20},
                                                         {'w', 0xA0001, 0x11},
                                                         {'w', 0xA0002, 0x21}}));

    // REP MOVSW inside the window, backwards: each element is read, then written.
    SetUp();
    Cpu.DS = 0xA000;
    Cpu.ES = 0xA000;
    Cpu.SI = 0x0012;
    Cpu.DI = 0x0102;
    Cpu.CX = 2;
    Cpu.FLAGS |= FLAG_DF;
    Run({0xF3, 0xA5});
    EXPECT_EQ(Fakes.vgaAccesses, (std::vector<VgaAccess>{{'r', 0xA0012, 0},
                                                         {'r', 0xA0013, 0},
                                                         {'w', 0xA0102, 0},
                                                         {'w', 0xA0103, 0},
                                                         {'r', 0xA0010, 0},
                                                         {'r', 0xA0011, 0},
                                                         {'w', 0xA0100, 0},
                                                         {'w', 0xA0101, 0}}));

    // Code in the window is fetched through the VGA too: MOV AL, 5 at B000:FFFFh wraps IP.
    SetUp();
    Cpu.CS = 0xB000;
    Cpu.IP = 0xFFFF;
    Fakes.vgaMemory[0x1FFFF] = 0xB0;
    Fakes.vgaMemory[0x10000] = 0x05;
    InterpretOne(Cpu);
    EXPECT_EQ(Cpu.AX & 0xFF, 0x05);
    EXPECT_EQ(Cpu.IP, 0x0001);
    EXPECT_EQ(Fakes.vgaAccesses,
              (std::vector<VgaAccess>{{'r', 0xBFFFF, 0xB0}, {'r', 0xB0000, 0x05}}));

    // STOSB into the window with the destination always ES:DI, whatever the override.
    SetUp();
    Cpu.ES = 0xA000;
    Cpu.DI = 0x0005;
    Cpu.AX = 0x0077;
    Cpu.CX = 2;
    Run({0x26, 0xF3, 0xAA});
    EXPECT_EQ(Fakes.vgaAccesses,
              (std::vector<VgaAccess>{{'w', 0xA0005, 0x77}, {'w', 0xA0006, 0x77}}));
}

TEST_F(InterpreterTest, PortWordsGoOneByteAtATimeInOrder) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint16_t dx;
        std::vector<std::pair<uint16_t, int>> accesses;
        uint16_t ax;
    };
    // Port n reads as n's low byte + 1; AX = 0xA1B2 for the writes.
    const Case cases[] = {
        {"IN AX, FFh", {0xE5, 0xFF}, 0, {{0x100, -1}, {0xFF, -1}}, 0x0100},
        {"IN AX, DX at FFFFh", {0xED}, 0xFFFF, {{0x0000, -1}, {0xFFFF, -1}}, 0x0100},
        {"IN AL, DX", {0xEC}, 0x0060, {{0x0060, -1}}, 0xA161},
        {"OUT FFh, AX", {0xE7, 0xFF}, 0, {{0xFF, 0xB2}, {0x100, 0xA1}}, 0xA1B2},
        {"OUT DX, AX at FFFFh", {0xEF}, 0xFFFF, {{0xFFFF, 0xB2}, {0x0000, 0xA1}}, 0xA1B2},
        {"OUT DX, AL", {0xEE}, 0x03C8, {{0x03C8, 0xB2}}, 0xA1B2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (uint16_t port : {0x0000, 0x0060, 0x00FF, 0x0100, 0xFFFF}) {
            Fakes.portValues[port] = static_cast<uint8_t>(port + 1);
        }
        Cpu.AX = 0xA1B2;
        Cpu.DX = c.dx;
        for (size_t i = 0; i < c.code.size(); i++) {
            GuestMemory[CODE_SEG * 16 + CODE_OFF + i] = c.code[i];
        }
        InterpretOne(Cpu);
        EXPECT_EQ(Fakes.portAccesses, c.accesses);
        EXPECT_EQ(Cpu.AX, c.ax);
    }

    // INSW at DX = FFFFh: port FFFFh to ES:DI, then port 0 to ES:DI + 1.
    SetUp();
    Fakes.portValues[0xFFFF] = 0x11;
    Fakes.portValues[0x0000] = 0x22;
    Cpu.DX = 0xFFFF;
    Cpu.DI = 0x0040;
    Run({0x6D});
    EXPECT_EQ(Fakes.portAccesses, (std::vector<std::pair<uint16_t, int>>{{0xFFFF, -1}, {0, -1}}));
    EXPECT_EQ(MemRead16(Cpu.ES, 0x0040), 0x2211);
    EXPECT_EQ(Cpu.DI, 0x0042);

    // REP OUTSW with an ES override on the source.
    SetUp();
    Cpu.DX = 0x03C4;
    Cpu.SI = 0x0000;
    Cpu.CX = 2;
    PokeBytes(Cpu.ES, 0, {1, 2, 3, 4});
    Run({0xF3, 0x26, 0x6F});
    EXPECT_EQ(Fakes.portAccesses, (std::vector<std::pair<uint16_t, int>>{
                                      {0x3C4, 1}, {0x3C5, 2}, {0x3C4, 3}, {0x3C5, 4}}));
}

TEST_F(InterpreterTest, FormsTheHardwareVectorsLeaveOut) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint16_t CpuState::*reg;
        uint16_t expected;
    };
    const Case cases[] = {
        // The reg field of C6h/C7h/8Fh is ignored.
        {"C6 /3 stores the immediate", {0xC6, 0xD8, 0x42}, &CpuState::AX, 0x3342},
        {"C7 /5 stores the immediate", {0xC7, 0xEB, 0x34, 0x12}, &CpuState::BX, 0x1234},
        {"8F /1 pops", {0x8F, 0xCB}, &CpuState::BX, 0x9999},
        // Segment registers 4-7 are 0-3 again.
        {"8E /5 loads CS", {0x8E, 0xEB}, &CpuState::CS, 0x4444},
        {"8C /4 stores ES", {0x8C, 0xE3}, &CpuState::BX, 0x6000},
        {"PUSH SP then POP AX: the old SP", {0x54}, &CpuState::SP, 0x00FE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Cpu.AX = 0x3333;
        Cpu.BX = 0x4444;
        PokeBytes(STACK_SEG, 0x0100, {0x99, 0x99});
        for (size_t i = 0; i < c.code.size(); i++) {
            GuestMemory[CODE_SEG * 16 + CODE_OFF + i] = c.code[i];
        }
        InterpretOne(Cpu);
        EXPECT_EQ(Cpu.*c.reg, c.expected);
    }
    EXPECT_EQ(StackWord(0x00FE), 0x0100); // PUSH SP pushed the SP of before

    // MOV CS, AX: execution goes on at the new CS with the same IP.
    SetUp();
    Cpu.AX = 0x2000;
    Run({0x8E, 0xC8});
    PokeBytes(0x2000, CODE_OFF + 2, {0xB0, 0x66}); // MOV AL, 66h
    InterpretOne(Cpu);
    EXPECT_EQ(Cpu.CS, 0x2000);
    EXPECT_EQ(Cpu.AX & 0xFF, 0x66);

    // POPF keeps only the real flag bits and asks the run loop to look at the controller.
    SetUp();
    PokeBytes(STACK_SEG, 0x0100, {0xFF, 0xFF});
    Run({0x9D});
    EXPECT_EQ(Cpu.FLAGS, 0x0FD7);
    EXPECT_EQ(Cpu.irqCheck, 1);
}

// The borrow out of AL - 6 sets CF only from AL below 6, and the high-digit adjustment starts
// above 99h: the captured vectors reach neither edge.
TEST_F(InterpreterTest, DecimalAdjustsAtTheirEdges) {
    struct Case {
        uint8_t opcode; // 27h DAA, 2Fh DAS
        uint8_t al;
        uint16_t flagsIn; // CF and AF
        uint8_t expectedAl;
        uint16_t expectedFlags; // CF and AF
    };
    const Case cases[] = {
        {0x2F, 0x05, FLAG_AF, 0xFF, FLAG_AF | FLAG_CF},
        {0x2F, 0x06, FLAG_AF, 0x00, FLAG_AF},
        {0x2F, 0x05, 0, 0x05, 0},
        {0x2F, 0x05, FLAG_AF | FLAG_CF, 0x9F, FLAG_AF | FLAG_CF},
        {0x2F, 0x99, 0, 0x99, 0},
        {0x2F, 0x9A, 0, 0x34, FLAG_AF | FLAG_CF},
        {0x27, 0x99, 0, 0x99, 0},
        {0x27, 0x9A, 0, 0x00, FLAG_AF | FLAG_CF},
    };
    for (const Case& c : cases) {
        SetUp();
        Cpu.AX = static_cast<uint16_t>(0x1200 | c.al);
        Cpu.FLAGS = static_cast<uint16_t>(0x0002 | c.flagsIn);
        Run({c.opcode});
        const char* name = c.opcode == 0x27 ? "DAA of " : "DAS of ";
        EXPECT_EQ(Cpu.AX, 0x1200 | c.expectedAl) << name << std::hex << int(c.al);
        EXPECT_EQ(Cpu.FLAGS & (FLAG_AF | FLAG_CF), c.expectedFlags)
            << name << std::hex << int(c.al) << " with flags " << c.flagsIn;
    }
}

} // namespace
