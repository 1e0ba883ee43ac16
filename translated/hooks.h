// The hook registry: callbacks that run just before the code at a given CS:IP executes, in the
// interpreter and in translated code alike. The sound-driver hooks are its users; they watch
// the game's code without changing its course.
//
// A hook may read and change registers, guest memory and host state, but never CS or IP: the
// dispatcher may already have chosen the block for the address when the hook runs.
#pragma once

#include <cstdint>

#include "cpu/cpu.h"

using HookFn = void (*)(CpuState& cpu);

constexpr int HOOK_TABLE_ENTRIES = 64;
constexpr int HOOK_BITMAP_BYTES = 65536 / 8;

struct HookEntry {
    uint16_t segment = 0;
    uint16_t offset = 0;
    HookFn callback = nullptr;
};

struct HookTable {
    HookEntry entries[HOOK_TABLE_ENTRIES];
    int count = 0;
    // Bit n & 7 of bitmap[n >> 3] is set when some entry has offset n, so that an address
    // without a hook costs one bit test.
    uint8_t bitmap[HOOK_BITMAP_BYTES] = {};
};

extern HookTable Hooks;

// Where the run loop hands the processor to the dispatcher instead of running on back to back:
// an instruction whose code segment and offset are both marked (byte n non-zero for segment or
// offset n). Every hook marks its address; the dispatcher marks what it needs itself (the
// program's entry, block starts) and resets the map.
struct DispatchStopMap {
    uint8_t segments[65536];
    uint8_t offsets[65536];
};

extern DispatchStopMap DispatchStops;

// Marks segment:offset in DispatchStops.
void MarkDispatchStop(uint16_t segment, uint16_t offset);

// Empties the table: no entries, bitmap all zero. DispatchStops is the dispatcher's to reset.
void ClearHooks();
// Appends a hook for segment:offset: 1, or 0 when the table is full. One address may have
// several hooks; they run in registration order.
int RegisterHook(uint16_t segment, uint16_t offset, HookFn fn);
// Calls every hook registered for the current CS:IP, in registration order.
void RunHooks(CpuState& cpu);
