// The machine's state in one inventory: every mutable record of the emulated PC, in the order a
// state holds them. "What is the machine now" is this list and nothing else; a save state writes
// it, a load replaces it, and a machine start resets the same records (machine_start.h).
//
//   record        tag    held in a state as
//   Cpu           CPU_   its bytes
//   GuestMemory   MEM_   its bytes
//   Vga           VGA_   its bytes; the next frame is drawn again
//   Pit           PIT_   its bytes
//   Speaker       SPKR   its bytes
//   Pic           PIC_   its bytes
//   Keys          KEYS   its bytes
//   Keyboard      KBC_   its bytes
//   Dma           DMA_   its bytes
//   Sb            SB__   its bytes
//   Opl           OPL_   its bytes; what follows from the registers is worked out again
//   oplAddress    OPLA   its byte
//   oplSamplesOwed OPLO  its bytes
//   Mixer         MIX_   its timeline and filters, a zero slot after the FM samples; not the
//                        staging frames, which are the last run's output on its way to the host
//   Tfmx          TFMX   without its pointers: the loaded module and samples are the host's
//                        (a disk image it read) and are named by their digest; a state of other
//                        music, or of none, leaves the player reset
//   SoundHooks    SNDH   a zero slot, then its bytes
//   DosFiles      DOSF   each open file by folder, entry name, mode and position; a load opens
//                        them again (files are the user's: their contents are not in a state),
//                        one the running game is writing on a copy of what it has written
//   DosMemory     DOSM   its bytes
//   DosCommon     DOSC   a zero slot, then its bytes
//   DosText       DOST   its bytes
//   MachineClock  CLK_   its bytes; the pacing starts again from the host's clock
//   BlockRuntime  BLKR   only whether the program has reached its entry: the block tables are
//                        made again and the program check runs on the code in memory
//
// Not machine state, and kept by a load: the host's output ring (Output), the music the host
// chose to hear (MixerMusicSource), the debug switches with the log switches the DOS services and
// the sound hooks ask for, the game pack's directory, the hook table and dispatch stops
// (registered again by the reset), the renderer's picture, the translated code's tables and the
// running slice's chain target. A switch of the process never goes into a record: the Mixer,
// SoundHooks and DosCommon records keep a slot, written as zero and never read, where one was,
// so that the states saved with it still load. A record grows only with a new version in the
// table of machine_state.cpp, whose sizes the compiler checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dos/dos_services.h"

struct MachineRecord {
    const char* name;
    uint32_t tag;     // four characters, first in the lowest byte
    uint32_t version; // raised whenever the record's layout changes
    uint32_t bytes;   // its size in a state
    // Writes the record's bytes (bytes of them).
    void (*save)(uint8_t* out);
    // Whether the bytes are a record the machine can run on (indices inside their arrays,
    // finite filter states, ...): the device's own rule, or the state's for what it keeps itself.
    bool (*check)(const uint8_t* in);
    // Replaces the record with checked bytes.
    void (*load)(const uint8_t* in);
};

// The inventory, in the order a state holds the records.
const MachineRecord* MachineRecords(int* count);

// The message for a state whose records are not this program's.
extern const char* const MACHINE_STATE_OTHER_VERSION;

// Bytes of a saved machine: every record with its tag, version and length in front.
size_t MachineStateBytes();
// The running machine's records, between frames.
void MachineStateSave(std::vector<uint8_t>& image);

// A state taken apart and checked, with the files it had open already opened again: applying
// it cannot fail. Files it opened are closed again if it is dropped unapplied.
struct MachineStatePrepared {
    std::vector<uint8_t> image;
    DosFile files[DOS_FILE_SLOTS];
    int ready = 0;

    MachineStatePrepared() = default;
    MachineStatePrepared(const MachineStatePrepared&) = delete;
    MachineStatePrepared& operator=(const MachineStatePrepared&) = delete;
    ~MachineStatePrepared();
};

// Checks image (MachineStateBytes() of records, as MachineStateSave writes them) without
// touching the machine and opens the files it names. 1 when it can be applied; 0 with a
// message for the user in error. The image ends up in prepared.image either way.
int MachineStatePrepare(std::vector<uint8_t> image, MachineStatePrepared& prepared,
                        std::string& error);
// Whether the prepared state's Amiga player was playing loaded music (which a host without
// music loaded may want to look for before applying it).
int MachineStateWantsAmigaMusic(const MachineStatePrepared& prepared);
// Replaces the whole machine by a prepared state, between frames: the devices go through the
// machine start's reset first, so that nothing of the running game survives, then every record
// is replaced. The host's output ring and its held keys are the host's to settle.
void MachineStateApply(MachineStatePrepared& prepared);
