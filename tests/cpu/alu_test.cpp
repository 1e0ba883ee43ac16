// The arithmetic operations where the hardware vectors do not reach: the quotients of DIV and
// IDIV at the very edges of what fits.
#include "cpu/alu.h"

#include <gtest/gtest.h>

#include "cpu/cpu.h"
#include "cpu/run_loop.h"
#include "tests/support/cpu_fakes.h"

namespace {

constexpr uint16_t CODE_SEG = 0x1234;
constexpr uint16_t CODE_OFF = 0x0010;
constexpr uint16_t NEXT_OFF = 0x0012; // where a divide that fits goes on
constexpr uint16_t HANDLER_SEG = 0x5000;

// The largest quotient that fits and the first that does not, for each width and sign: none of
// the captured vectors divides so close to the edge.
TEST(AluTest, DivideFaultsExactlyWhenTheQuotientDoesNotFit) {
    struct Case {
        const char* name;
        int kind; // 6 DIV, 7 IDIV
        int isWord;
        uint16_t dx, ax;
        uint32_t divisor;
        bool fault;
        uint16_t expectedDx, expectedAx; // when it fits
    };
    const Case cases[] = {
        {"DIV word, quotient FFFFh", 6, 1, 0xFFFE, 0xFFFF, 0xFFFF, false, 0xFFFE, 0xFFFF},
        {"DIV word, quotient FFFFh by 2", 6, 1, 0x0001, 0xFFFE, 2, false, 0x0000, 0xFFFF},
        {"DIV word, quotient 10000h", 6, 1, 0x0002, 0x0000, 2, true, 0, 0},
        {"DIV byte, quotient FFh", 6, 0, 0x1234, 0xFEFF, 0xFF, false, 0x1234, 0xFEFF},
        {"DIV byte, quotient 100h", 6, 0, 0x1234, 0xFF00, 0xFF, true, 0, 0},
        {"IDIV word, quotient 7FFFh", 7, 1, 0x0000, 0x7FFF, 1, false, 0x0000, 0x7FFF},
        {"IDIV word, quotient 8000h", 7, 1, 0x0000, 0x8000, 1, true, 0, 0},
        {"IDIV word, quotient -8000h", 7, 1, 0xFFFF, 0x8000, 1, false, 0x0000, 0x8000},
        {"IDIV word, quotient -8000h by -1", 7, 1, 0x0000, 0x8000, 0xFFFF, false, 0x0000, 0x8000},
        {"IDIV word, quotient -8001h", 7, 1, 0xFFFF, 0x7FFF, 1, true, 0, 0},
        {"IDIV word, 80000000h by -1", 7, 1, 0x8000, 0x0000, 0xFFFF, true, 0, 0},
        {"IDIV byte, quotient 7Fh", 7, 0, 0x1234, 0x007F, 1, false, 0x1234, 0x007F},
        {"IDIV byte, quotient 80h", 7, 0, 0x1234, 0x0080, 1, true, 0, 0},
        {"IDIV byte, quotient -80h", 7, 0, 0x1234, 0xFF80, 1, false, 0x1234, 0x0080},
        {"IDIV byte, quotient -80h by -1", 7, 0, 0x1234, 0x0080, 0xFF, false, 0x1234, 0x0080},
        {"IDIV byte, quotient -81h", 7, 0, 0x1234, 0xFF7F, 1, true, 0, 0},
        {"IDIV byte, -7 by 2: remainder of the dividend's sign", 7, 0, 0x1234, 0xFFF9, 2, false,
         0x1234, 0xFFFD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakesReset();
        ResetCpu(Cpu);
        SetVector(0, HANDLER_SEG, 0x0000);
        Cpu.SS = 0x3000;
        Cpu.SP = 0x0100;
        Cpu.CS = Cpu.startCS = CODE_SEG;
        Cpu.startIP = CODE_OFF;
        Cpu.IP = NEXT_OFF;
        Cpu.FLAGS = 0x0202;
        Cpu.DX = c.dx;
        Cpu.AX = c.ax;
        MultiplyDivide(Cpu, c.kind, c.divisor, c.isWord);
        if (c.fault) {
            EXPECT_EQ(Cpu.CS, HANDLER_SEG);
            EXPECT_EQ(Cpu.IP, 0x0000);
            EXPECT_EQ(MemRead16(0x3000, 0x00FA), CODE_OFF) << "returns to the dividing instruction";
            EXPECT_EQ(Cpu.DX, c.dx);
            EXPECT_EQ(Cpu.AX, c.ax);
        } else {
            EXPECT_EQ(Cpu.CS, CODE_SEG);
            EXPECT_EQ(Cpu.IP, NEXT_OFF);
            EXPECT_EQ(Cpu.SP, 0x0100);
            EXPECT_EQ(Cpu.DX, c.expectedDx);
            EXPECT_EQ(Cpu.AX, c.expectedAx);
            EXPECT_EQ(Cpu.FLAGS, 0x0202);
        }
    }
}

} // namespace
