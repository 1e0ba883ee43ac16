/*
 * Steps the machine on with a flag set that makes OutsideEffectAllowed refuse the first outside
 * effect and stop the run.
 */
#include "machine/run_ahead.h"

#include "cpu/cpu.h"
#include "dos/dos_common.h"
#include "machine/frame_step.h"

RunAheadState RunAhead;

bool OutsideEffectAllowed() {
    if (!RunAhead.active) {
        return true;
    }
    RunAhead.stopped = 1;
    Cpu.stopRequested = 1;
    return false;
}

int FramesRunAhead() {
    return RunAhead.active;
}

int FrameStepStopped() {
    return RunAhead.stopped;
}

int RunFramesAhead(int frames) {
    if (frames > RUN_AHEAD_MOST_FRAMES) {
        frames = RUN_AHEAD_MOST_FRAMES;
    }
    RunAhead.active = 1;
    RunAhead.stopped = 0;
    int completed = 0;
    while (completed < frames && StepFrame()) {
        completed++;
    }
    // Cleared however the loop ended: a stop left set would cut the next real frame short.
    RunAhead.active = 0;
    RunAhead.stopped = 0;
    return completed;
}
