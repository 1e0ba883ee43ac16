// The sound output, through the shared audio engine or waveOut.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// Opens the sound output; false when no output could be opened.
bool HostAudioOpen();
// The event the open output signals when it wants more frames (null for waveOut).
HANDLE HostAudioEvent();
