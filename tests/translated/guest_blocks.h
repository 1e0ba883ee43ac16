// The translated blocks that the build makes for every guest program of the tests and for the
// demo game (tests/translated/CMakeLists.txt writes the table).
#pragma once

#include <cstddef>

#include "translated/block_runtime.h"

struct ProgramBlocks {
    const char* program; // the guest's name without .EXE, or DEMO
    const char* variant; // CHAINED: running on from block to block; ALONE: made with --no-chain
    const BlockTable* table;
    const ProgramCheck* check;
};

extern const ProgramBlocks PROGRAM_BLOCKS[];
extern const size_t PROGRAM_BLOCKS_COUNT;
