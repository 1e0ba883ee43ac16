// Where the Windows program keeps its save states and how the States menu names them.
//
// Four slots per program, in "states\<identity>\slot<n>.state" under the settings folder, the
// identity being the program's (MachineProgram.identity) in 16 hexadecimal digits, so that the
// states of the demo and of the user's game never mix; beside them the last three automatic
// states, "auto<n>.state" (made every few minutes of play and when the window closes), which
// the next start offers to continue from. Slot 1 is also the quick slot:
//
//   Ctrl+Shift+S   Save state 1        Ctrl+Shift+L   Load state 1
//   Ctrl+Shift+R   rewind while held   (or the controller's right stick pressed)
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

constexpr int STATE_SLOTS = 4;
constexpr int AUTO_STATES = 3;

// The folder of a program's slots under the settings folder (no separator at its end).
std::u16string StateSlotFolder(const std::u16string& settingsFolder, uint64_t identity);
// The file of slot n (1-4) in that folder.
std::u16string StateSlotFile(const std::u16string& slotFolder, int slot);
// The menu text of "Save state n", with the quick key for slot 1.
std::u16string SaveStateItemText(int slot);
// The file of automatic state n (1-3) in that folder.
std::u16string AutoStateFile(const std::u16string& slotFolder, int n);
// The menu text of "Load state n" with the local time its state was made and the play time
// behind it (none when 0, as in the states made before play times were kept), or "empty" when
// there is none (made is null); "damaged" when the slot's file is not a readable state.
std::u16string LoadStateItemText(int slot, const std::tm* made, int damaged,
                                 uint64_t playSeconds = 0);
// The same for an automatic state, newest first: "Automatic state n (...)".
std::u16string AutoStateItemText(int n, const std::tm* made, int damaged, uint64_t playSeconds);
// Play time as hours, minutes and seconds: "0:04:09".
std::u16string PlayTimeText(uint64_t seconds);
// The menu text that names the rewind keys.
std::u16string RewindItemText();
