// The host primitives for zubgen: it only loads a program, so nothing is shown, waited for or
// read from a folder (the program comes from a pack).
#include <cstdio>
#include <cstdlib>

#include "core/host_calls.h"

void HostPresentFrame(const FrameImage&) {}

uint64_t HostNowMicroseconds() {
    return 0;
}

void HostWaitMicroseconds(uint64_t) {}

void HostPumpMessages() {}

int HostQuitRequested() {
    return 0;
}

const char* HostGameFolder() {
    return "";
}

const char* HostSettingsFolder() {
    return "";
}

void HostSavesNotKept(const char*) {}

void ShowInternalError(const char* text) {
    std::fprintf(stderr, "zubgen: internal error: %s\n", text);
    std::exit(3);
}
