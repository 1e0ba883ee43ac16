// zubrun's side of the host primitives: a console host without a window or sound.
#pragma once

#include <cstdint>
#include <string>

#include "devices/frame_image.h"

struct RunnerHostState {
    std::string gameFolder;
    std::string settingsFolder;
    int realtime = 0; // wait for each frame's real time
    volatile int quitRequested = 0;
    FrameImage lastFrame; // the frame presented last
    uint64_t framesPresented = 0;
    int savesNotKept = 0; // the game's saves could not be kept in the settings folder
};

extern RunnerHostState RunnerHost;

// Ctrl+C asks the machine to stop after the frame that is running.
void RunnerHostCatchInterrupt();
