// Translated code: the dispatcher that runs generated blocks in place of the interpreter, and
// the program check that admits them.
//
// A block is a native function made ahead of time from a straight run of the game's code; it
// starts at one segment:offset, with segments as they are after relocation to load segment
// 0x0110. Blocks are trusted only for the exact program they were made from: at the first
// arrival at the program's entry address the loaded code ranges are hashed (64-bit FNV-1a from
// the generator's offset basis) and compared with the digests delivered with the blocks. On any
// difference, with ZUB_INTERP, or with no blocks at all, the machine runs on the interpreter
// alone. Hooks (translated/hooks.h) run in both modes, from that first arrival on.
//
//   state                      entered by                          runs
//   not checked                InitBlockRuntime                    interpreter only, no hooks
//   checked, interpreter only  first arrival, check off/failed     interpreter, hooks
//   checked, blocks on         first arrival, every range matches  blocks where they start,
//                                                                  interpreter elsewhere, hooks
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "cpu/cpu.h"
#include "translated/hooks.h"

// A translated block: runs its guest instructions and returns 1, or returns 0 having done
// nothing at all, and the interpreter then executes the instruction at CS:IP.
using BlockFn = int (*)(CpuState& cpu);

struct BlockTableRow {
    uint16_t segment; // code segment of the block's first instruction, relocated
    uint16_t offset;
    BlockFn function;      // several rows may share one
    uint16_t instructions; // the guest instructions it covers (a repeated one counts once)
};

// Generated data: the rows sorted by segment, then offset.
struct BlockTable {
    uint32_t rowCount;
    const BlockTableRow* rows;
};

struct ProgramCheckRange {
    uint32_t start;  // linear address of the first byte
    uint32_t length; // bytes
    uint64_t digest; // expected FNV-1a hash of those bytes of guest memory
};

// Generated data: where the check runs, the hash's offset basis (the generator's own constant,
// not the published one) and the ranges that must match.
struct ProgramCheck {
    uint16_t entrySegment;
    uint16_t entryOffset;
    uint64_t offsetBasis;
    uint32_t rangeCount;
    const ProgramCheckRange* ranges;
};

// The generated blocks and their check (translated/generated/).
extern const BlockTable BLOCK_TABLE;
extern const ProgramCheck PROGRAM_CHECK;

constexpr int BLOCK_SEGMENT_SLOTS = 16;
constexpr uint32_t BLOCK_SEGMENT_ENTRIES = 65536;
// The program's memory as loaded: from the load segment up to the VGA window.
constexpr uint32_t IMAGE_DUMP_START = 0x01100;
constexpr uint32_t IMAGE_DUMP_BYTES = 0xA0000 - IMAGE_DUMP_START;

struct BlockParkedRow {
    uint16_t segment = 0;
    uint16_t offset = 0;
    BlockFn function = nullptr;
    uint16_t instructions = 0;
};

// Every table entry where no block starts: does nothing and returns 0.
int NoBlock(CpuState& cpu);

// The blocks of one code segment, indexed by offset; NoBlock where no block starts. Both arrays
// have BLOCK_SEGMENT_ENTRIES entries, allocated once and reused by each start.
struct BlockSegmentSlot {
    uint16_t segment = 0;
    BlockFn* table = nullptr;
    uint16_t* instructions = nullptr; // each block's count; 0 where none starts
};

struct BlockRuntimeState {
    int checkEnabled = 0;
    int checkDone = 0;
    int blocksEnabled = 0;
    std::string dumpPath; // where the loaded image goes at the entry ("" = nowhere)
    BlockSegmentSlot slots[BLOCK_SEGMENT_SLOTS];
    int slotCount = 0;
    int lastSlot = 0;          // the slot of the last lookup, tried first
    uint32_t longestBlock = 0; // the most instructions of any block in the tables
    // Blocks at hooked addresses, taken out of the segment tables so that a chain of blocks
    // needs no hook test: it stops there, and the run loop brings the address back to the
    // dispatcher's first call, which runs the hooks and finds the block here.
    BlockParkedRow parked[HOOK_TABLE_ENTRIES];
    int parkedCount = 0;
    int hooksSeen = 0; // hook entries whose blocks have been parked
    const BlockTable* table = &BLOCK_TABLE;
    const ProgramCheck* check = &PROGRAM_CHECK;
};

extern BlockRuntimeState BlockRuntime;

// The cycle target of the slice that DispatchBlocks runs, for generated code that goes on from a
// block straight into its successor: it does so only when the successor ends at or before the
// target, as the dispatcher does. 0 outside the dispatcher, so that a block called on its own
// runs alone.
extern uint64_t BlockChainTarget;

// Whether a block of that many instructions, started at cycles, ends at or before the target:
// the interpreter would run every one of its instructions before it stopped there (each adds
// one; a repeated string instruction, which adds its elements as it runs, is always a block's
// last). A block that would not is left to the interpreter, so that a slice ends at the same
// instruction on both.
ZUB_ALWAYS_INLINE bool BlockEndsByTarget(uint64_t cycles, uint32_t instructions, uint64_t target) {
    return cycles + instructions <= target;
}

// stopRequested and irqCheck, which lie side by side, read together: non-zero when either is.
static_assert(offsetof(CpuState, irqCheck) == offsetof(CpuState, stopRequested) + sizeof(int));
ZUB_ALWAYS_INLINE uint64_t BlockStopOrIrqCheck(const CpuState& cpu) {
    uint64_t both;
    std::memcpy(&both,
                reinterpret_cast<const unsigned char*>(&cpu) + offsetof(CpuState, stopRequested),
                sizeof both);
    return both;
}

// Every machine start: refills the segment tables from the block table, empties the hook table,
// returns to "not checked" and installs DispatchBlocks as the run loop's BlockHook. dumpPath
// (null or "" for none) receives the loaded image at the program's entry.
void InitBlockRuntime(int checkEnabled, const char* dumpPath);
// For a program that is past its entry already (a machine whose state was replaced after
// InitBlockRuntime): the check runs at once on the code now in memory, without the image dump.
void BlockRuntimeResumeChecked();
// The run loop's BlockHook: non-zero when it ran at least one block, 0 when the interpreter
// must execute the instruction at CS:IP (hooks for that address have then run). A block runs
// only when it ends at or before targetCycles, and none when a hook has asked for the run loop.
int DispatchBlocks(CpuState& cpu, uint64_t targetCycles);
// 64-bit FNV-1a of bytes, from offsetBasis.
uint64_t ProgramHash(uint64_t offsetBasis, const uint8_t* bytes, uint32_t length);
// Replaces the generated blocks and check for the next InitBlockRuntime (null: the generated
// ones). For programs that bring blocks of their own, such as the tests.
void BlockRuntimeUseData(const BlockTable* table, const ProgramCheck* check);
