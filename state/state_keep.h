// The machine kept in memory for a moment and put back: what the run ahead takes before it runs
// frames that are never to count, and restores after them.
//
// Unlike a save state it is no file: every mutable record of the machine is copied as it lies in
// memory, whatever a state file would leave out or work out again (the mixer's staging frames,
// the Amiga player's pointers, the open files' host handles), into one buffer allocated at the
// first keep and reused by every later one. A restore is a copy back and needs no check; it is
// only for the process that kept it, and only while the set of open files stays as it was (the
// run ahead stops before a file is opened, closed or moved).
#pragma once

#include <cstddef>

// Whether the machine can be kept now: its program has reached its entry (the program check,
// which changes the dispatcher's tables, has run).
bool StateKeepPossible();
// Copies the machine into the keep.
void StateKeepTake();
// Puts the kept machine back.
void StateKeepRestore();
// Bytes the keep holds.
size_t StateKeepBytes();
// The records the keep copies, by the names the inventory (MachineRecords) gives them.
const char* const* StateKeepRecordNames(int* count);
