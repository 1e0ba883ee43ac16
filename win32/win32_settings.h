// ZUB64.ini: the settings read at start, written on every change.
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
