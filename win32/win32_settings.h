// ZUB64.ini and the choices it keeps: the game folder, the disk image and the sound source.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

// Reads the settings the program needs before its window opens.
void ReadStartupSettings();
// A key of section "ZUB64" as text (at most 519 characters), empty when absent.
std::wstring ReadSettingString(const wchar_t* key);
// Whether the program last ran full screen.
bool ReadFullScreenSetting();
// Writes the current settings to ZUB64.ini.
void SaveSettings();
// Tells the user, once, when a change could not be written to ZUB64.ini.
void ReportSettingsWriteFailure();
// Writes a key of ZUB64.ini (section "ZUB64" unless another is named).
void WriteSettingString(const wchar_t* key, const wchar_t* value,
                        const wchar_t* section = L"ZUB64");
// Takes a folder as the game folder when the game files are there.
bool LocateGameFolder(const wchar_t* folder);
// Asks the user for the game folder; false when none was chosen.
bool PickGameFolder(HWND owner, wchar_t* buffer);
// Looks for the disk image where it was last found or beside the game.
void LocateAmigaDisk();
// Asks the user for the disk image.
void PickAmigaDisk(HWND owner);
// Switches the music to the disk image's (true) or the game's own (false).
void SetAmigaSound(bool on);
