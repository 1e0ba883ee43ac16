/*
 * Fills the Switches record from the environment, so a repeated call refreshes every switch except
 * sbLog once that is settled.
 */
#include "machine/debug_switches.h"

#include <cstdlib>

DebugSwitches Switches;

void ReadDebugSwitches() {
    Switches.interp = std::getenv("ZUB_INTERP") != nullptr;
    Switches.dumpImagePath = std::getenv("ZUB_DUMPIMG");
    Switches.portLog = std::getenv("ZUB_PORTLOG") != nullptr;
    Switches.dosLog = std::getenv("ZUB_DOSLOG") != nullptr;
    if (Switches.sbLog < 0) {
        Switches.sbLog = std::getenv("ZUB_SBLOG") != nullptr;
    }
    Switches.sndLog = std::getenv("ZUB_SNDLOG") != nullptr;
    Switches.audioLogPath = std::getenv("ZUB_AUDIOLOG");
    const char* crash = std::getenv("ZUB_CRASHSAVE");
    char* end = nullptr;
    uint64_t step = crash != nullptr ? std::strtoull(crash, &end, 10) : 0;
    // The whole text must parse: "12" gives 12, while "12x" or an empty value gives 0.
    Switches.crashSaveStep = crash != nullptr && end != crash && *end == '\0' ? step : 0;
}
