// The Windows program's shared record: its window, its pauses and its folders.
//
// One thread runs everything: the main loop (win32_main.cpp) calls RunFrame once per video
// frame, and the window procedure (win32_window.cpp) runs inside the message pump between
// frames, so commands never interrupt the machine in the middle of a frame.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>

#include "core/host_session.h"

// The window's title and that of every message box the program shows.
constexpr wchar_t PROGRAM_TITLE[] = L"ZUB!";
constexpr int HOST_SETTINGS_PATH_CHARS = 260;
// The folders as the machine gets them, with their terminating NUL.
constexpr int HOST_FOLDER_UTF8_BYTES = static_cast<int>(HOST_FOLDER_BYTES_MAX) + 1;
constexpr int HOST_WIDE_PATH_CHARS = 520;

struct HostState {
    HWND window = nullptr;
    bool quitRequested = false;
    bool gameRunning = false; // the machine holds the game and may run it
    int pauseCount = 0;       // open modal activities (menus, size/move, dialogs)
    bool inactive = false;    // another application is active
    bool fullScreen = false;
    int64_t counterFrequency = 0;
    HANDLE paceTimer = nullptr;
    wchar_t settingsPath[HOST_SETTINGS_PATH_CHARS] = {};
    char settingsFolderUtf8[HOST_FOLDER_UTF8_BYTES] = {};
    char gameFolderUtf8[HOST_FOLDER_UTF8_BYTES] = {};
    wchar_t** argv = nullptr;
    int argc = 0;
};

extern HostState Host;

// Lowers pauseCount, never below 0.
void LeavePause();
