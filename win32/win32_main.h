// What the program's start and main loop offer the other Windows files: starting the game,
// leaving a pause, and text conversions.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

// Releases held keys and (re)starts the machine; shows the loader's message on failure.
bool StartGame();
// Lowers pauseCount, never below 0.
void LeavePause();
// UTF-8 into a fixed buffer; false (and an empty buffer) when it does not fit.
bool Utf8FromWide(const wchar_t* wide, char* out, int outBytes);
// UTF-8 to wide text of at most maxChars characters.
std::wstring WideFromUtf8(const char* utf8, int maxChars);
// The folder of the running program (without the last backslash), or empty.
std::wstring ProgramFolder();
