// The machine start: the program's start-up image, then every device and service back to its
// starting state in a fixed order.
//
//   order  what                                   why here
//   1      the program image and start registers  the loader; a failure stops here
//   2      debug switches                         the devices below read them
//   3      VGA                                    text mode, cleared memory
//   4      Sound Blaster DSP, audio timeline,     the timeline restarts at time 0 with the
//          OPL2 chip                              clock; DMA registers stay
//   5      DOS files and memory arena             open files are closed
//   6      interrupt controller, keyboard         nothing in service; queued keys are kept
//   7      timer                                  channel 0 at 65,536, channels 1 and 2 rebased
//   8      frame clock                            frame 0, pacing from now
//
// The processor's clock starts again at 0 in step 1, so every device time is rebased or reset
// here; what a restart keeps (queued key bytes, masks, timer modes) goes on in the new time.
#pragma once

#include <cstddef>
#include <cstdint>

// Room for the message of a machine start that failed.
constexpr size_t START_MESSAGE_BYTES = 512;

// The program the machine was started with: 64-bit FNV-1a (the program check's hash, with the
// published offset basis) of its memory image as loaded, before it ran. A save state carries
// it, so that a state is loaded only into the program that made it.
struct MachineProgramState {
    uint64_t identity = 0;
};

extern MachineProgramState MachineProgram;

// Builds the machine from the game's executable. 1 when it started; 0 when it did not, with
// the UTF-8 message in errorText (truncated to errorSize and NUL-terminated).
int StartMachine(char* errorText, size_t errorSize);

// Steps 2-8 above: every device and service back to its starting state for the program in
// memory. A state load goes through here too, before it replaces the records.
void ResetMachineDevices();

// Every device in its power-on state, as at the start of the process.
void MachinePowerOn();
