// Generated data: the translated blocks and the check that admits them. No blocks yet: the
// machine runs on the interpreter, with the hooks working.
#include "translated/block_runtime.h"

const BlockTable BLOCK_TABLE = {0, nullptr};

// The program's entry point as the loader places it.
const ProgramCheck PROGRAM_CHECK = {0x0110, 0x0000, 0, 0, nullptr};
