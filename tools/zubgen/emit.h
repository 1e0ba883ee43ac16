// The generator's C++ writer: one guest instruction as the statements of a block.
#pragma once

#include <string>

#include "decode.h"

// Appends the statements of one translatable instruction to out, indented for a function
// body. When the instruction ends the block (a transfer, a port access, CLI, STI, POPF, a load
// of CS) they set IP (and CS) and return 1; isLast says that no instruction follows in the
// block, so that a division needs no check for a fault. Returns 1 when the block ends here.
// flagsUsed 0 says that no later instruction and nothing after the block can see the flags
// this instruction would set: the arithmetic then runs without them.
int EmitInstruction(const Instruction& in, int isLast, int flagsUsed, std::string& out);

// The arithmetic flags (CF, PF, AF, ZF, SF, OF) that an instruction sets in every case, and
// those it may look at (or let something else see: an interrupt pushes them).
constexpr int ARITHMETIC_FLAGS = 0x08D5;
int FlagsSet(const Instruction& in);
int FlagsSeen(const Instruction& in);
