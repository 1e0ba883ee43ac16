// Where the game's files and the Amiga disk image are: searched for, or asked of the user.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// Takes a folder as the game folder when the game files are there.
bool LocateGameFolder(const wchar_t* folder);
// Asks the user for the game folder; false when none was chosen.
bool PickGameFolder(HWND owner, wchar_t* buffer);
// Looks for the disk image where it was last found or beside the game.
void LocateAmigaDisk();
// Asks the user for the disk image.
void PickAmigaDisk(HWND owner);
