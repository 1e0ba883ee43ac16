// The machine clock and the frame step: the emulated PC advances one video frame at a time.
//
// Times: the processor's cycles (24,000,000 a second) are the one time base; devices count in
// PIT ticks (1,193,182 a second, PitNow). Frame n spans PIT ticks n x 1,193,182,000 / 70,086 to
// (n + 1) x 1,193,182,000 / 70,086, so 70.086 frames a second with no rounding carried from one
// frame to the next. A frame has 449 lines; the vertical retrace runs from line 412 to 414.
//
// RunFrame cuts the frame into slices that end at the next device event (timer tick, keyboard
// byte, end of a Sound Blaster block, retrace start or end, frame end), fires the events due at
// each slice start in the order timer, retrace latch, keyboard, audio (with the Sound Blaster's
// block ends), and at the end of the frame presents the picture, waits for the frame's real time
// and lets the host pump messages.
#pragma once

#include <cstdint>

#include "devices/frame_image.h"

#include "devices/machine_calls.h"

class StateFields;

struct MachineClockState {
    uint64_t frameCount = 0; // frames completed since the machine start
    uint64_t frameStart = 0; // the current frame's bounds, PIT time
    uint64_t frameEnd = 0;
    uint64_t retraceStart = 0;   // PIT time of line 412
    uint64_t retraceEnd = 0;     // PIT time of line 414
    int retraceLatched = 0;      // the display start has been latched in this frame
    uint64_t sliceTarget = 0;    // cycles: target of the slice running or run last
    uint64_t paceBaseMicros = 0; // host time of the pacing base
    uint64_t paceBasePit = 0;    // machine time of the pacing base
    int gameEnded = 0;           // the game has terminated; never cleared
    uint64_t skippedCycles = 0;  // cycles FinishSlice passed over without running instructions,
                                 // since the machine start (for run statistics)
};

constexpr uint64_t FRAME_RATE_MILLIHZ = 70086;
constexpr uint64_t LINES_PER_FRAME = 449;
constexpr uint64_t RETRACE_START_LINE = 412;
constexpr uint64_t RETRACE_END_LINE = 414;
// A host this far behind the machine gives up the lost time instead of catching up.
constexpr uint64_t PACE_RESYNC_MICROS = 100000;

extern MachineClockState MachineClock;

// The record's fields in a save state (state_fields.h): not the pacing base, which a load sets
// from the host's clock.
void MachineClockStateFields(StateFields& fields, MachineClockState& clock);

// Runs the processor through one slice: the run loop's RunUntil. Tests may stand in for it to
// watch the slices.
using SliceRunnerFn = void (*)(CpuState& cpu, uint64_t targetCycles);
extern SliceRunnerFn SliceRunner;

// One video frame of the machine; 1 to go on, 0 when the game ended or the host wants to quit.
// It is StepFrame, the picture presented, then PaceAndPump.
int RunFrame();
// The frame's machine work alone, neither presented nor paced: 1 when the frame completed, 0
// when the game ended in it or a run ahead stopped it (FrameStepStopped).
int StepFrame();
// After a frame: waits for its real time and lets the host pump messages; 1 to go on, 0 when the
// host wants to quit.
int PaceAndPump();
// Provided by the run ahead (run_ahead.h): whether the frames running are run ahead, to be
// taken back unheard.
int FramesRunAhead();
// Provided by the run ahead (run_ahead.h): whether the frames being run ahead have been stopped
// by an effect outside the machine; the frame step then ends the frame at once.
int FrameStepStopped();
// Presents the machine's picture rendered afresh, whatever was shown before.
void PresentFreshPicture();
// The picture shown last is not of the machine now running (it was run ahead and taken back):
// the next one presented is rendered afresh.
void ForgetShownPicture();
// The picture of the machine as it stands, rendered again when the one shown is not of it (it
// was run ahead) or is older than the card's memory.
FrameImage StandingPicture();
// Non-zero once the game has terminated.
int GameEnded();
// PIT time at which frame n begins.
uint64_t FrameStartPit(uint64_t frame);
// Presents the picture of the machine as it is, between frames: a machine just replaced while
// the game is not running (a rewind in progress).
void PresentMachinePicture();
// The machine start's frame clock: frame 0, pacing from now.
void MachineClockStart();
// Brings the sound up to machine time `now`: the mixer produces every frame up to it and pushes
// what it has staged from 256 frames on. A Sound Blaster block that ends on the way ends there
// (its IRQ 7 raised now, before the next instruction), after the frames before its end and
// before the frame at it, which already plays what follows the block.
void AudioAdvanceTo(uint64_t now);
