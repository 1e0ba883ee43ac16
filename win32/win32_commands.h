// The program's own commands, from the system menu.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// Runs one of the program's commands, from whichever message brought it; false when it is none.
bool RunProgramCommand(UINT command);
