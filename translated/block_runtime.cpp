#include "translated/block_runtime.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "cpu/run_loop.h"
#include "translated/hooks.h"

BlockRuntimeState BlockRuntime;
uint64_t BlockChainTarget = 0;

namespace {

constexpr uint64_t FNV_PRIME = 1099511628211ull;

// The slot of a code segment, or -1. Segments are unique among the slots, so the slot of the
// last lookup can be tried first: a chain of blocks in one segment never searches.
ZUB_ALWAYS_INLINE int FindSlot(uint16_t segment) {
    BlockRuntimeState& rt = BlockRuntime;
    if (rt.lastSlot < rt.slotCount && rt.slots[rt.lastSlot].segment == segment) {
        return rt.lastSlot;
    }
    for (int i = 0; i < rt.slotCount; i++) {
        if (rt.slots[i].segment == segment) {
            rt.lastSlot = i;
            return i;
        }
    }
    return -1;
}

// Puts a row's function into its segment's table, adding the slot on the segment's first row.
// A row that finds no slot (16 segments taken, or no memory) is left to the interpreter.
void PlaceRow(const BlockTableRow& row) {
    BlockRuntimeState& rt = BlockRuntime;
    int slot = FindSlot(row.segment);
    if (slot < 0) {
        if (rt.slotCount >= BLOCK_SEGMENT_SLOTS) {
            return;
        }
        BlockSegmentSlot& added = rt.slots[rt.slotCount];
        if (added.table == nullptr) {
            added.table = new (std::nothrow) BlockFn[BLOCK_SEGMENT_ENTRIES];
            if (added.table == nullptr) {
                return;
            }
            std::fill_n(added.table, BLOCK_SEGMENT_ENTRIES, NoBlock);
        }
        if (added.instructions == nullptr) {
            added.instructions = new (std::nothrow) uint16_t[BLOCK_SEGMENT_ENTRIES]();
            if (added.instructions == nullptr) {
                return;
            }
        }
        added.segment = row.segment;
        slot = rt.slotCount++;
    }
    rt.slots[slot].table[row.offset] = row.function;
    rt.slots[slot].instructions[row.offset] = row.instructions;
    rt.longestBlock = std::max<uint32_t>(rt.longestBlock, row.instructions);
    MarkDispatchStop(row.segment, row.offset);
}

// Moves the blocks at the addresses of hooks registered since the last call out of the segment
// tables into the parked rows.
void ParkHookedBlocks() {
    BlockRuntimeState& rt = BlockRuntime;
    for (; rt.hooksSeen < Hooks.count; rt.hooksSeen++) {
        const HookEntry& hook = Hooks.entries[rt.hooksSeen];
        int slot = FindSlot(hook.segment);
        if (slot < 0 || rt.slots[slot].table[hook.offset] == NoBlock) {
            continue;
        }
        // At most one row per hook entry, so the parked rows never run out.
        BlockSegmentSlot& from = rt.slots[slot];
        rt.parked[rt.parkedCount++] = BlockParkedRow{
            hook.segment, hook.offset, from.table[hook.offset], from.instructions[hook.offset]};
        from.table[hook.offset] = NoBlock;
        from.instructions[hook.offset] = 0;
    }
}

struct FoundBlock {
    BlockFn function;
    uint32_t instructions;
};

// The block at cs:ip: the segment table's, or a parked one at a hooked address; NoBlock when
// none starts there.
ZUB_ALWAYS_INLINE FoundBlock FindBlock(uint16_t cs, uint16_t ip) {
    BlockRuntimeState& rt = BlockRuntime;
    int slot = FindSlot(cs);
    if (slot < 0) {
        return {NoBlock, 0};
    }
    const BlockSegmentSlot& found = rt.slots[slot];
    BlockFn block = found.table[ip];
    if (block != NoBlock || ((Hooks.bitmap[ip >> 3] >> (ip & 7)) & 1) == 0) {
        return {block, found.instructions[ip]};
    }
    for (int i = 0; i < rt.parkedCount; i++) {
        if (rt.parked[i].segment == cs && rt.parked[i].offset == ip) {
            return {rt.parked[i].function, rt.parked[i].instructions};
        }
    }
    return {NoBlock, 0};
}

void DumpImage(const std::string& path) {
    if (path.empty()) {
        return;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return;
    }
    std::fwrite(GuestMemory + IMAGE_DUMP_START, 1, IMAGE_DUMP_BYTES, file);
    std::fclose(file);
}

// The first failing range's start, or -1 when every range matches.
int64_t FirstDifferingRange(const ProgramCheck& check) {
    for (uint32_t i = 0; i < check.rangeCount; i++) {
        const ProgramCheckRange& range = check.ranges[i];
        if (static_cast<uint64_t>(range.start) + range.length > GUEST_MEMORY_BYTES ||
            ProgramHash(check.offsetBasis, GuestMemory + range.start, range.length) !=
                range.digest) {
            return range.start;
        }
    }
    return -1;
}

// The first arrival at the entry address: the image dump, then the check.
void CheckProgram(int dumpImage) {
    BlockRuntimeState& rt = BlockRuntime;
    rt.checkDone = 1;
    if (dumpImage) {
        DumpImage(rt.dumpPath);
    }
    if (rt.checkEnabled && rt.table->rowCount > 0) {
        int64_t differs = FirstDifferingRange(*rt.check);
        if (differs >= 0) {
            std::fprintf(stderr,
                         "gen: the program differs from the one the blocks were made from "
                         "(%05x); interpreter only\n",
                         static_cast<unsigned>(differs));
        } else {
            rt.blocksEnabled = 1;
        }
    }
    if (!rt.blocksEnabled) {
        // From here on only the hooks need the dispatcher.
        std::memset(&DispatchStops, 0, sizeof DispatchStops);
        for (int i = 0; i < Hooks.count; i++) {
            MarkDispatchStop(Hooks.entries[i].segment, Hooks.entries[i].offset);
        }
    }
}

} // namespace

int NoBlock(CpuState&) {
    return 0;
}

uint64_t ProgramHash(uint64_t offsetBasis, const uint8_t* bytes, uint32_t length) {
    uint64_t h = offsetBasis;
    for (uint32_t i = 0; i < length; i++) {
        h ^= bytes[i];
        h *= FNV_PRIME;
    }
    return h;
}

void BlockRuntimeUseData(const BlockTable* table, const ProgramCheck* check) {
    BlockRuntime.table = table != nullptr ? table : &BLOCK_TABLE;
    BlockRuntime.check = check != nullptr ? check : &PROGRAM_CHECK;
}

void InitBlockRuntime(int checkEnabled, const char* dumpPath) {
    BlockRuntimeState& rt = BlockRuntime;
    // The tables are kept for the process, but each start hands them to its own table's
    // segments: a program started earlier (or another block table) must not hold the slots.
    for (int i = 0; i < rt.slotCount; i++) {
        std::fill_n(rt.slots[i].table, BLOCK_SEGMENT_ENTRIES, NoBlock);
        std::fill_n(rt.slots[i].instructions, BLOCK_SEGMENT_ENTRIES, 0);
    }
    rt.slotCount = 0;
    rt.longestBlock = 0;
    std::memset(&DispatchStops, 0, sizeof DispatchStops);
    for (uint32_t i = 0; i < rt.table->rowCount; i++) {
        PlaceRow(rt.table->rows[i]);
    }
    MarkDispatchStop(rt.check->entrySegment, rt.check->entryOffset);
    ClearHooks();
    rt.checkEnabled = checkEnabled;
    rt.blocksEnabled = 0;
    rt.checkDone = 0;
    rt.dumpPath = dumpPath != nullptr ? dumpPath : "";
    rt.lastSlot = 0;
    rt.parkedCount = 0;
    rt.hooksSeen = 0;
    BlockStopSegments = DispatchStops.segments;
    BlockStopOffsets = DispatchStops.offsets;
    BlockHook = DispatchBlocks;
}

void BlockRuntimeResumeChecked() {
    CheckProgram(0);
}

int DispatchBlocks(CpuState& cpu, uint64_t targetCycles) {
    BlockRuntimeState& rt = BlockRuntime;
    if (rt.blocksEnabled) {
        RunHooks(cpu);
        // Hooks registered since the last call, a hook's own included, leave the chain here.
        if (rt.hooksSeen != Hooks.count) {
            ParkHookedBlocks();
        }
        // A hook that has asked for the run loop (a request it raised, an earlier end of the
        // slice) gets it after one instruction, on the interpreter as without blocks; so does a
        // block that would end past the target, where the interpreter would stop inside it.
        const FoundBlock first = FindBlock(cpu.CS, cpu.IP);
        if (BlockStopOrIrqCheck(cpu) != 0 ||
            !BlockEndsByTarget(cpu.cycles, first.instructions, targetCycles)) {
            return 0;
        }
        BlockChainTarget = targetCycles;
        int ran = first.function(cpu);
        if (ran == 0) {
            BlockChainTarget = 0;
            return 0;
        }
        uint16_t segment = static_cast<uint16_t>(~cpu.CS);
        const BlockFn* table = nullptr;
        const uint16_t* instructions = nullptr;
        // Up to here every block ends by the target: its count need not be looked at.
        const uint64_t anyBlockFits =
            targetCycles > rt.longestBlock ? targetCycles - rt.longestBlock : 0;
        // Straight on to the next block while nothing needs the run loop and it ends by the
        // target. A hooked address has no entry in the tables: NoBlock's 0 ends the chain there
        // and the run loop comes back to the first call above. A block that returns anything
        // but 1 ends the chain too. (No block halts the processor: HLT runs on the interpreter.)
        for (;;) {
            if ((static_cast<uint32_t>(ran ^ 1) | BlockStopOrIrqCheck(cpu)) != 0) {
                BlockChainTarget = 0;
                return 1;
            }
            if (cpu.CS != segment) {
                int slot = FindSlot(cpu.CS);
                if (slot < 0) {
                    BlockChainTarget = 0;
                    return 1;
                }
                table = rt.slots[slot].table;
                instructions = rt.slots[slot].instructions;
                segment = cpu.CS;
            }
            if (cpu.cycles > anyBlockFits &&
                !BlockEndsByTarget(cpu.cycles, instructions[cpu.IP], targetCycles)) {
                BlockChainTarget = 0;
                return 1;
            }
            ran = table[cpu.IP](cpu);
        }
    }
    if (rt.checkDone) {
        RunHooks(cpu);
        return 0;
    }
    if (cpu.CS == rt.check->entrySegment && cpu.IP == rt.check->entryOffset) {
        CheckProgram(1);
        // The interpreter executes the entry instruction; blocks take over from the next call.
        RunHooks(cpu);
    }
    return 0;
}
