/*
 * Fills the global Switches from environment variables; a variable set to any text, even 0, turns
 * its flag on.
 */
#include "machine/debug_switches.h"

#include <cstdlib>

DebugSwitches Switches;

void ReadDebugSwitches() {
    Switches.interp = std::getenv("ZUB_INTERP") != nullptr;
    Switches.dumpImagePath = std::getenv("ZUB_DUMPIMG");
    Switches.portLog = std::getenv("ZUB_PORTLOG") != nullptr;
    Switches.dosLog = std::getenv("ZUB_DOSLOG") != nullptr;
    // Later machine starts skip this lookup, as sbLog is then 0 or 1.
    if (Switches.sbLog < 0) {
        Switches.sbLog = std::getenv("ZUB_SBLOG") != nullptr;
    }
    Switches.sndLog = std::getenv("ZUB_SNDLOG") != nullptr;
    Switches.audioLogPath = std::getenv("ZUB_AUDIOLOG");
}
