/*
 * Keeps hooks in a fixed array behind an offset bitmap, so RunHooks compares full addresses only
 * when the bitmap has the current offset.
 */
#include "translated/hooks.h"

#include <cstring>

HookTable Hooks;
DispatchStopMap DispatchStops;

void MarkDispatchStop(uint16_t segment, uint16_t offset) {
    // Segment and offset are marked separately, so marking 0110:0005 and 0200:0010 also stops at
    // 0110:0010.
    DispatchStops.segments[segment] = 1;
    DispatchStops.offsets[offset] = 1;
}

void ClearHooks() {
    Hooks.count = 0;
    std::memset(Hooks.bitmap, 0, sizeof Hooks.bitmap);
}

int RegisterHook(uint16_t segment, uint16_t offset, HookFn fn) {
    if (Hooks.count >= HOOK_TABLE_ENTRIES) {
        return 0;
    }
    Hooks.entries[Hooks.count] = HookEntry{segment, offset, fn};
    Hooks.count++;
    Hooks.bitmap[offset >> 3] |= static_cast<uint8_t>(1u << (offset & 7));
    MarkDispatchStop(segment, offset);
    return 1;
}

void RunHooks(CpuState& cpu) {
    const uint16_t ip = cpu.IP;
    // Offset 0x001D tests bit 5 of byte 3; a set bit may belong to another segment.
    if (((Hooks.bitmap[ip >> 3] >> (ip & 7)) & 1) == 0) {
        return;
    }
    // The count is read again after every call: a hook may register another.
    for (int i = 0; i < Hooks.count; i++) {
        const HookEntry& entry = Hooks.entries[i];
        if (entry.offset == cpu.IP && entry.segment == cpu.CS) {
            entry.callback(cpu);
        }
    }
}
