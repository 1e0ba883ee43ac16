// The system menu: the program's items in it and the checks that show the current settings.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// System-menu command identifiers: multiples of 16, since Windows keeps the low four bits of
// WM_SYSCOMMAND's wParam for itself. They stay below 0xF000, where the system's own SC_ commands
// begin, and fit the 16 bits of a WM_COMMAND's identifier.
enum MenuCommand : UINT {
    CMD_FULL_SCREEN = 4112,
    CMD_ASPECT_43 = 4128,
    CMD_INTEGER_SCALING = 4144,
    CMD_SMOOTH_SCALING = 4160,
    CMD_MUTE = 4176,
    CMD_LOCATE_GAME = 4192,
    CMD_RESTART = 4208,
    CMD_ABOUT = 4224,
    CMD_PAUSE_INACTIVE = 4240,
    CMD_CRT = 4256,
    CMD_DOS_SOUND = 4272,
    CMD_AMIGA_SOUND = 4288,
    CMD_LOCATE_AMIGA_DISK = 4304,
    CMD_SAVE_SCREENSHOT = 4320,
    CMD_VOLUME_100 = 4336, // the volume steps, loudest first, 16 apart
    CMD_VOLUME_75 = 4352,
    CMD_VOLUME_50 = 4368,
    CMD_VOLUME_25 = 4384,
    CMD_RUN_AHEAD_0 = 4608, // the frames run ahead, 0 to 2, 16 apart
    CMD_RUN_AHEAD_1 = 4624,
    CMD_RUN_AHEAD_2 = 4640,
    CMD_CONTROLS = 4656,
};

constexpr UINT VOLUME_COMMAND_STEP = 16;
constexpr UINT RUN_AHEAD_COMMAND_STEP = 16;

// Puts the program's commands into the window's system menu.
void BuildSystemMenu();
// Checks the menu items that match the current settings.
void UpdateMenuChecks();
