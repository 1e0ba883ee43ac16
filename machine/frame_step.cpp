#include "machine/frame_step.h"

#include "core/host_calls.h"
#include "cpu/run_loop.h"
#include "devices/frame_image.h"
#include "devices/keyboard.h"
#include "devices/pit.h"
#include "devices/vga.h"
#include "devices/vga_render.h"
#include "dos/dos_common.h"
#include "sound/audio_mixer.h"
#include "sound/sound_blaster.h"
#include "state/state_fields.h"

MachineClockState MachineClock;
SliceRunnerFn SliceRunner = RunUntil;

namespace {

constexpr uint64_t MICROS_PER_SECOND = 1000000;

// The picture shown last. An idle game leaves it as it was: it is shown again without the
// work of rendering it, unless it is of another machine than the one running (one run ahead
// and taken back).
FrameImage shown;
int shownOfOtherMachine = 0;

void PresentPicture() {
    const bool changed = VgaTakePictureChanged();
    if (changed || shown.pixels == nullptr || shownOfOtherMachine) {
        RenderFrame(shown);
        shownOfOtherMachine = 0;
    }
    HostPresentFrame(shown);
}

uint64_t Min(uint64_t a, uint64_t b) {
    return a < b ? a : b;
}

void SetFrameBounds(uint64_t frame) {
    MachineClockState& clock = MachineClock;
    clock.frameStart = FrameStartPit(frame);
    clock.frameEnd = FrameStartPit(frame + 1);
    uint64_t length = clock.frameEnd - clock.frameStart;
    clock.retraceStart = clock.frameStart + length * RETRACE_START_LINE / LINES_PER_FRAME;
    clock.retraceEnd = clock.frameStart + length * RETRACE_END_LINE / LINES_PER_FRAME;
    clock.retraceLatched = 0;
    VgaFrameBegin(clock.frameStart, length / LINES_PER_FRAME, clock.retraceStart, clock.retraceEnd);
}

// Waits for the real time of the frame that just ended. A host up to the resynchronisation
// threshold late runs the next frames without waiting until it has caught up; one further
// behind (after a pause, say) gives the lost time up.
void PaceFrame() {
    MachineClockState& clock = MachineClock;
    uint64_t due = (clock.frameEnd - clock.paceBasePit) * MICROS_PER_SECOND / PIT_TICKS_PER_SECOND;
    uint64_t elapsed = HostNowMicroseconds() - clock.paceBaseMicros;
    if (elapsed < due) {
        HostWaitMicroseconds(due - elapsed);
    } else if (elapsed > due + PACE_RESYNC_MICROS) {
        clock.paceBaseMicros = HostNowMicroseconds();
        clock.paceBasePit = clock.frameEnd;
    }
}

} // namespace

void AudioAdvanceTo(uint64_t now) {
    // Frames run ahead are never heard: their Sound Blaster blocks end at their times as in any
    // frame, but no sound is made for them (the mixer is put back with the rest of the machine,
    // and nothing the game sees follows from the sound made).
    const bool heard = !FramesRunAhead();
    for (uint64_t end = SbNextEventTime(); end <= now; end = SbNextEventTime()) {
        if (heard) {
            MixerProduceBefore(end);
        }
        SbBlockDone();
    }
    if (heard) {
        MixerProduceBefore(now + 1);
        MixerPushStaged();
    }
}

uint64_t FrameStartPit(uint64_t frame) {
    return frame * (PIT_TICKS_PER_SECOND * 1000) / FRAME_RATE_MILLIHZ;
}

void PresentMachinePicture() {
    PresentPicture();
}

void MachineClockStart() {
    MachineClock.paceBaseMicros = HostNowMicroseconds();
    MachineClock.paceBasePit = 0;
    MachineClock.frameCount = 0;
    MachineClock.skippedCycles = 0;
}

int GameEnded() {
    return MachineClock.gameEnded || DosCommon.programEnded;
}

uint32_t FrameCount() {
    return static_cast<uint32_t>(MachineClock.frameCount);
}

void ClockEventScheduled(uint64_t pitTime) {
    uint64_t cycles = CyclesAt(pitTime);
    if (cycles >= MachineClock.sliceTarget) {
        return;
    }
    // Not before the instruction that scheduled it has finished: a slice ends between
    // instructions.
    MachineClock.sliceTarget = cycles > Cpu.cycles ? cycles : Cpu.cycles;
    RunLowerTarget(Cpu, MachineClock.sliceTarget);
}

void FinishSlice() {
    if (Cpu.cycles < MachineClock.sliceTarget) {
        MachineClock.skippedCycles += MachineClock.sliceTarget - Cpu.cycles;
        Cpu.cycles = MachineClock.sliceTarget;
    }
}

void PresentFreshPicture() {
    shownOfOtherMachine = 1;
    PresentPicture();
}

void ForgetShownPicture() {
    shownOfOtherMachine = 1;
}

FrameImage StandingPicture() {
    if (shownOfOtherMachine || shown.pixels == nullptr || Vga.pictureChanged) {
        // The change stays to be taken by the next presentation.
        RenderFrame(shown);
        shownOfOtherMachine = 0;
    }
    return shown;
}

int StepFrame() {
    MachineClockState& clock = MachineClock;
    if (GameEnded()) {
        clock.gameEnded = 1;
        return 0;
    }
    SetFrameBounds(clock.frameCount);

    for (;;) {
        uint64_t now = PitNow();
        if (now >= Pit.nextTimerTick) {
            PitTimerEvent();
        }
        if (!clock.retraceLatched && now >= clock.retraceStart) {
            VgaLatchStartAddress();
            clock.retraceLatched = 1;
        }
        if (now >= Keyboard.nextKeyEvent) {
            DeliverKeyboardEvent();
        }
        // The audio, and the Sound Blaster blocks that end on the way, are brought up to `now`
        // before the processor runs on.
        AudioAdvanceTo(now);
        if (now >= clock.frameEnd) {
            break;
        }

        uint64_t next = Min(Min(clock.frameEnd, Pit.nextTimerTick), Keyboard.nextKeyEvent);
        next = Min(next, SbNextEventTime());
        if (now < clock.retraceStart && clock.retraceStart < next) {
            next = clock.retraceStart;
        } else if (now < clock.retraceEnd && clock.retraceEnd < next) {
            next = clock.retraceEnd;
        }
        if (next <= now) {
            next = now + 1; // a slice is at least one PIT tick
        }
        clock.sliceTarget = CyclesAt(next);
        SliceRunner(Cpu, clock.sliceTarget);
        if (Cpu.stopRequested) {
            Cpu.stopRequested = 0;
            if (GameEnded()) {
                clock.gameEnded = 1;
                return 0;
            }
            if (FrameStepStopped()) {
                return 0;
            }
        }
    }

    clock.frameCount++;
    return 1;
}

int PaceAndPump() {
    PaceFrame();
    HostPumpMessages();
    return HostQuitRequested() ? 0 : 1;
}

int RunFrame() {
    if (!StepFrame()) {
        return 0;
    }
    PresentPicture();
    return PaceAndPump();
}

// Field numbers are never used again for another field (state_fields.h).
void MachineClockStateFields(StateFields& fields, MachineClockState& clock) {
    fields.Field(1, clock.frameCount);
    fields.Field(2, clock.frameStart);
    fields.Field(3, clock.frameEnd);
    fields.Field(4, clock.retraceStart);
    fields.Field(5, clock.retraceEnd);
    fields.Field(6, clock.retraceLatched);
    fields.Field(7, clock.sliceTarget);
    // 8 and 9 were the pacing base.
    fields.Field(10, clock.gameEnded);
    fields.Field(11, clock.skippedCycles);
}
