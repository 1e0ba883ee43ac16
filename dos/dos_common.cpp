/*
 * Gives the interrupt services their shared exits: flag results written into the caller's saved
 * FLAGS, a halt request for the run loop, and a formatted fatal message.
 */
#include "dos/dos_common.h"

#include <cstdarg>
#include <cstdio>

#include "core/host_calls.h"
#include "state/state_fields.h"

DosCommonState DosCommon;

void SetFrameFlag(CpuState& cpu, uint16_t flag) {
    // The cast wraps the offset within the stack segment.
    uint16_t offset = static_cast<uint16_t>(cpu.SP + 4);
    MemWrite16(cpu.SS, offset, static_cast<uint16_t>(MemRead16(cpu.SS, offset) | flag));
}

void ClearFrameFlag(CpuState& cpu, uint16_t flag) {
    uint16_t offset = static_cast<uint16_t>(cpu.SP + 4);
    MemWrite16(cpu.SS, offset, static_cast<uint16_t>(MemRead16(cpu.SS, offset) & ~flag));
}

void HaltMachine() {
    // While outside effects are withheld, neither mark is set, so the program does not count as
    // ended.
    if (!OutsideEffectAllowed()) {
        return;
    }
    DosCommon.programEnded = 1;
    Cpu.stopRequested = 1;
}

void FatalError(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ShowInternalError(text);
}

// Field numbers are never used again for another field (state_fields.h).
void DosCommonStateFields(StateFields& fields, DosCommonState& common) {
    // 1 was the DOS log switch, which is the process's.
    fields.Field(2, common.programEnded);
}
