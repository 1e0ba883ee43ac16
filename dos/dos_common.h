// What the BIOS and the DOS services share: the flags they return through the interrupt frame,
// the end of the program, the internal-error exit, and the ZUB_DOSLOG switch they ask for.
#pragma once

#include <cstdint>

#include "cpu/cpu.h"

class StateFields;

struct DosCommonState {
    int programEnded = 0; // the program has terminated; cleared by the machine start
};

extern DosCommonState DosCommon;

// The record's fields in a save state (state_fields.h).
void DosCommonStateFields(StateFields& fields, DosCommonState& common);

// The FLAGS word of the interrupt frame at SS:SP + 4, which the stub's IRET restores.
void SetFrameFlag(CpuState& cpu, uint16_t flag);
void ClearFrameFlag(CpuState& cpu, uint16_t flag);
// The game has terminated: the run loop stops and the frame step reports the end.
void HaltMachine();
// Formats the message (cut to 511 characters), shows it as an internal error and ends the
// process with exit code 3.
[[noreturn]] void FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Provided by the machine: true when an effect outside the machine (a file changed, text printed,
// the program's end) may happen now; false while the machine runs frames ahead that it takes
// back again, which are then stopped where they are: the caller leaves the effect out.
bool OutsideEffectAllowed();

// Provided by the machine: whether ZUB_DOSLOG asks for a line per int 21h call, open, create and
// int 16h key read. A switch of the process, not of the machine: a state neither holds nor
// replaces it.
bool DosLogEnabled();
