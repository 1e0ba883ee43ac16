// The diagnostic switches: environment variables read once at every machine start into one
// record, so that nothing deeper in the machine looks at the environment. Presence is enough;
// ZUB_DUMPIMG and ZUB_AUDIOLOG carry a file name, ZUB_CRASHSAVE a number.
//
//   variable      effect
//   ZUB_INTERP    translated blocks off: the interpreter runs everything
//   ZUB_DUMPIMG   the loaded program image is written to that file at the program's start
//   ZUB_PORTLOG   a line per access to a port that no device owns
//   ZUB_DOSLOG    a line per int 21h call, per open and create, per int 16h key read
//   ZUB_SBLOG     a line per Sound Blaster DMA block start (looked at once per process)
//   ZUB_SNDLOG    a line per sound-driver call and per effect
//   ZUB_AUDIOLOG  the audio output's counters are written to that file when it closes
//   ZUB_CRASHSAVE N: the process ends as in a crash at its Nth step of putting a game's file on
//                 the disk (each file started, each write, each file taking its target's
//                 place, and once it has), to show that a crash never costs a save
#pragma once

#include <cstdint>

struct DebugSwitches {
    int interp = 0;
    const char* dumpImagePath = nullptr; // null when not set
    int portLog = 0;
    int dosLog = 0;
    int sbLog = -1; // -1 until the first machine start of the process has looked
    int sndLog = 0;
    const char* audioLogPath = nullptr; // null when not set
    uint64_t crashSaveStep = 0;         // 0 when not set or not a number
};

extern DebugSwitches Switches;

// Reads the environment into Switches.
void ReadDebugSwitches();
