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
// Bit n of heldSegments set (ES 0, SS 2, DS 3): the block holds segment register n in a copy
// made at its start (SegmentCopies), as no instruction of the block loads it; the copy
// saves a reload of the register after every store to guest memory, which the compiler must
// otherwise assume may have changed it.
int EmitInstruction(const Instruction& in, int isLast, int flagsUsed, int heldSegments,
                    std::string& out);
// The segment registers an instruction loads, as bits of heldSegments.
int SegmentsLoaded(const Instruction& in);
// The declarations of the copies that a block's statements (body) use, for its start.
std::string SegmentCopies(int heldSegments, const std::string& body);

// The arithmetic flags (CF, PF, AF, ZF, SF, OF) that an instruction sets in every case, and
// those it may look at (or let something else see: an interrupt pushes them).
constexpr int ARITHMETIC_FLAGS = 0x08D5;
int FlagsSet(const Instruction& in);
int FlagsSeen(const Instruction& in);
