// The Windows program's shared state and the operations its files call on each other.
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
#include <string>

#include "core/host_session.h"

constexpr int HOST_SETTINGS_PATH_CHARS = 260;
// The folders as the machine gets them, with their terminating NUL.
constexpr int HOST_FOLDER_UTF8_BYTES = static_cast<int>(HOST_FOLDER_BYTES_MAX) + 1;
constexpr int HOST_WIDE_PATH_CHARS = 520;

struct HostState {
    HWND window = nullptr;
    int quitRequested = 0;
    int gameRunning = 0; // the machine holds the game and may run it
    int pauseCount = 0;  // open modal activities (menus, size/move, dialogs)
    int inactive = 0;    // another application is active
    int fullScreen = 0;
    int64_t counterFrequency = 0;
    HANDLE paceTimer = nullptr;
    wchar_t settingsPath[HOST_SETTINGS_PATH_CHARS] = {};
    char settingsFolderUtf8[HOST_FOLDER_UTF8_BYTES] = {};
    char gameFolderUtf8[HOST_FOLDER_UTF8_BYTES] = {};
    wchar_t** argv = nullptr;
    int argc = 0;
};

extern HostState Host;

// win32_main.cpp
// Releases held keys and (re)starts the machine; shows the loader's message on failure.
int StartGame();
// Lowers pauseCount, never below 0.
void LeavePause();
// UTF-8 into a fixed buffer; 0 (and an empty buffer) when it does not fit.
int Utf8FromWide(const wchar_t* wide, char* out, int outBytes);
// UTF-8 to wide text of at most maxChars characters.
std::wstring WideFromUtf8(const char* utf8, int maxChars);
// The folder of the running program (without the last backslash), or empty.
std::wstring ProgramFolder();

// win32_window.cpp
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void BuildSystemMenu();
void UpdateMenuChecks();
void SetFullScreen(int on);
// Writes where the window is in windowed mode ("WindowPlacement"), also while full screen.
void SaveWindowPlacement();
// Shows "ZUB! - text" in the title bar for a while, then the title as it was.
void ShowTitleNotice(const wchar_t* text, UINT millis);

// win32_screenshot.cpp
// Saves the last presented frame as PNG files in Pictures\ZUB64; says in the title how it went.
void SaveScreenshot();

// win32_present.cpp
void PaintFrame(HDC dc);

// win32_settings.cpp
void ReadStartupSettings();
// A key of section "ZUB64" as text (at most 519 characters), empty when absent.
std::wstring ReadSettingString(const wchar_t* key);
int ReadFullScreenSetting();
void SaveSettings();
// Tells the user, once, when a change could not be written to ZUB64.ini.
void ReportSettingsWriteFailure();
// Writes a key of ZUB64.ini (section "ZUB64" unless another is named).
void WriteSettingString(const wchar_t* key, const wchar_t* value,
                        const wchar_t* section = L"ZUB64");
void UseWin32FileLayer();
int LocateGameFolder(const wchar_t* folder);
int PickGameFolder(HWND owner, wchar_t* buffer);
void LocateAmigaDisk();
void PickAmigaDisk(HWND owner);
void SetAmigaSound(int on);

// win32_audio.cpp: the sound output, through the shared audio engine or waveOut.
int HostAudioOpen();
// The event the open output signals when it wants more frames (null for waveOut).
HANDLE HostAudioEvent();

// win32_input.cpp
// Handles a keyboard message; 1 with *result when it is done, 0 to pass it to Windows.
int HandleKeyMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
void ForwardKeyMessage(UINT virtualKey, LPARAM lParam, int pressed);
void ReleaseAllKeys();
void PollGamepad();

// win32_states.cpp: save states and rewind.
// Appends the States popup to the system menu (after Restart game).
void AppendStatesMenu(HMENU menu);
// Shows each load item's time, greyed when its slot is empty.
void UpdateStatesMenu();
// Runs a command of the States popup; 0 when the command is not one of them.
int RunStatesCommand(UINT command);
// Saves the machine into a slot and says so in the title bar ("State 1 saved"); a state that
// cannot be written is told in a message box.
void SaveStateSlot(int slot);
// Loads a slot and says so in the title bar; a state that cannot be loaded is refused with a
// message box and the game runs on as it was.
void LoadStateSlot(int slot);
// The rewind key or controller button went down (1) or up (0). While the game goes back, the
// title bar says "Rewinding".
void RewindKey(int held);
void RewindPad(int held);
// 1 while the rewind is held: the main loop goes back instead of running frames.
int RewindInProgress();
// A new machine start: the history of the last one is dropped.
void StatesMachineStarted();
// After a frame: a snapshot when one is due.
void StatesAfterFrame();
// One pass of the main loop while rewinding.
void StatesRewindStep();

// win32_theme.cpp
void ApplyThemeToWindow(int redraw);
// win32_about.cpp
void ShowAboutBox();
