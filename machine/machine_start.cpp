/*
 * Loads the program, hashes its image and then resets the devices; ResetMachineDevices can also
 * run alone, for a program already in memory. It reads the debug switches first because several of
 * its later calls take their arguments from them.
 */
#include "machine/machine_start.h"

#include "audio_out/audio_output.h"
#include "devices/keyboard.h"
#include "devices/pic.h"
#include "devices/pit.h"
#include "devices/vga.h"
#include "dos/dos_services.h"
#include "dos/loader.h"
#include "game_hooks/sound_hooks.h"
#include "machine/debug_switches.h"
#include "machine/frame_step.h"
#include "sound/audio_mixer.h"
#include "sound/opl2.h"
#include "sound/sound_blaster.h"
#include "translated/block_runtime.h"

MachineProgramState MachineProgram;

namespace {

constexpr uint64_t FNV_OFFSET_BASIS = 14695981039346656037ull;

// Once the program image is in memory, before it runs.
void NoteProgram() {
    MachineProgram.identity =
        ProgramHash(FNV_OFFSET_BASIS, GuestMemory + IMAGE_DUMP_START, IMAGE_DUMP_BYTES);
}

} // namespace

int StartMachine(char* errorText, size_t errorSize) {
    // A failed load returns here, so neither the hash nor the device resets run.
    if (!LoadProgramImage(errorText, errorSize)) {
        return 0;
    }
    // Hashed before the program runs, since a program that writes to its own image would change
    // the result.
    NoteProgram();
    ResetMachineDevices();
    return 1;
}

void ResetMachineDevices() {
    ReadDebugSwitches();
    AudioSetLogPath(Switches.audioLogPath);

    VgaReset();
    SbReset();
    AudioTimelineReset();
    OplReset();
    oplAddress = 0;
    DosCrashAtSaveStep(Switches.crashSaveStep);
    DosReset();
    DosArenaInit(PROGRAM_PSP_SEGMENT, PROGRAM_TOP_SEGMENT);
    PicRestart();
    KeyboardRestart();
    PitRestart();
    MachineClockStart();
    InitBlockRuntime(Switches.interp ? 0 : 1, Switches.dumpImagePath);
    RegisterSoundHooks(); // after InitBlockRuntime, which empties the hook table
}

void MachinePowerOn() {
    PicPowerOn();
    PitPowerOn();
    KeyboardPowerOn();
}
