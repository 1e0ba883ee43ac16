// The generator's C++ writer: one guest instruction as the statements of a block.
#pragma once

#include <string>

#include "decode.h"

// Appends the statements of one translatable instruction to out, indented for a function
// body. When the instruction ends the block (a transfer, a port access, CLI, STI, POPF, a load
// of CS) they set IP (and CS) and return 1; isLast says that no instruction follows in the
// block, so that a division needs no check for a fault. Returns 1 when the block ends here.
int EmitInstruction(const Instruction& in, int isLast, std::string& out);
