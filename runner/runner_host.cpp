/*
 * Answers the machine's host calls for a console run by recording them in RunnerHost: the last
 * picture, the frame count, whether saves were lost. Ctrl+C travels in two steps, from the signal
 * handler to a flag and, at the next HostPumpMessages, from there to quitRequested.
 */
#include "runner/runner_host.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/host_calls.h"

RunnerHostState RunnerHost;

namespace {

// Longer waits than this are cut: pacing never needs more than a frame or so.
constexpr uint64_t WAIT_LIMIT_MICROS = 1000000;

volatile std::sig_atomic_t interrupted = 0;

// Sets a flag and no more, as a signal can arrive in the middle of other code and a handler may do
// very little there.
void OnInterrupt(int) {
    interrupted = 1;
}

} // namespace

void RunnerHostCatchInterrupt() {
    std::signal(SIGINT, OnInterrupt);
}

void HostPresentFrame(const FrameImage& frame) {
    RunnerHost.lastFrame = frame;
    RunnerHost.framesPresented++;
}

uint64_t HostNowMicroseconds() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

void HostWaitMicroseconds(uint64_t waitMicros) {
    if (!RunnerHost.realtime) {
        return; // as fast as the host can
    }
    if (waitMicros > WAIT_LIMIT_MICROS) {
        waitMicros = WAIT_LIMIT_MICROS;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(waitMicros));
}

void HostPumpMessages() {
    if (interrupted) {
        RunnerHost.quitRequested = 1;
    }
}

int HostQuitRequested() {
    return RunnerHost.quitRequested;
}

const char* HostGameFolder() {
    return RunnerHost.gameFolder.c_str();
}

const char* HostSettingsFolder() {
    return RunnerHost.settingsFolder.c_str();
}

void HostSavesNotKept(const char* folder) {
    RunnerHost.savesNotKept = 1;
    std::fprintf(stderr,
                 "zubrun: the game's saves cannot be kept: the settings folder %s cannot be "
                 "written\n",
                 folder);
}

void ShowInternalError(const char* text) {
    // Flushed first so that earlier output comes before the message; 3 is the exit code
    // RunnerUsage lists.
    std::fflush(stdout);
    std::fprintf(stderr, "ZUB! - internal error: %s\n", text);
    std::fflush(stderr);
    std::exit(3);
}
