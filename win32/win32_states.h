// Save states and rewind.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// Appends the States popup to the system menu (after Restart game).
void AppendStatesMenu(HMENU menu);
// Shows each load item's time, greyed when its slot is empty.
void UpdateStatesMenu();
// Runs a command of the States popup; false when the command is not one of them.
bool RunStatesCommand(UINT command);
// Saves the machine into a slot and says so in the title bar ("State 1 saved"); a state that
// cannot be written is told in a message box.
void SaveStateSlot(int slot);
// Loads a slot and says so in the title bar; a state that cannot be loaded is refused with a
// message box and the game runs on as it was.
void LoadStateSlot(int slot);
// Loads automatic state n (1 the newest) as LoadStateSlot loads a slot.
void LoadAutoState(int n);
// Puts back the machine the last load replaced (which that machine then replaces in turn).
void UndoLoad();
// The window closes with the game running: its state becomes the newest automatic state.
void StatesBeforeClose();
// At the program's start: continues from the newest automatic state as the Resume setting
// says (asking first by default).
void OfferToContinue();
// The rewind key or controller button went down (true) or up (false). While the game goes
// back, the title bar says "Rewinding".
void RewindKey(bool held);
void RewindPad(bool held);
// True while the rewind is held: the main loop goes back instead of running frames.
bool RewindInProgress();
// A new machine start: the history of the last one is dropped.
void StatesMachineStarted();
// After a frame: a snapshot when one is due.
void StatesAfterFrame();
// One pass of the main loop while rewinding.
void StatesRewindStep();
