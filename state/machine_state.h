// The machine's state in one inventory: every mutable record of the emulated PC, in the order a
// state holds them. "What is the machine now" is this list and nothing else; a save state writes
// it, a load replaces it, and a machine start resets the same records (machine_start.h).
//
// In memory (MachineStateSave, the rewind history) a record is its bytes; in a state file it is
// written field by field (state_fields.h) by the function beside its device's state rule, so that
// a state of an earlier or a later program loads: a field it lacks takes its default.
//
//   record        tag    fields named by                held in a state as
//   Cpu           CPU_   CpuStateFields (here)          its registers and run flags
//   GuestMemory   MEM_   (here)                         its bytes
//   Vga           VGA_   VgaStateFields                 its registers, planes and DAC; the next
//                                                       frame is drawn again
//   Pit           PIT_   PitStateFields                 its channels and timer
//   Speaker       SPKR   SpeakerStateFields
//   Pic           PIC_   PicStateFields
//   Keys          KEYS   KeyRingStateFields
//   Keyboard      KBC_   KeyboardStateFields
//   Dma           DMA_   DmaStateFields
//   Sb            SB__   SbStateFields
//   Opl           OPL_   OplStateFields                 what follows from the registers is
//                                                       worked out again
//   oplAddress    OPLA   (here)                         its byte
//   oplSamplesOwed OPLO  (here)                         its count
//   Mixer         MIX_   MixerStateFields               its timeline and filters; not the staging
//                                                       frames, which are the last run's output
//                                                       on its way to the host
//   Tfmx          TFMX   TfmxStateFields                without its pointers: the loaded module
//                                                       and samples are the host's (a disk image
//                                                       it read) and are named by their digest;
//                                                       a state of other music, or of none,
//                                                       leaves the player reset
//   SoundHooks    SNDH   SoundHooksStateFields
//   DosFiles      DOSF   (here)                         each open file by folder, entry name,
//                                                       mode and position; a load opens them
//                                                       again (files are the user's: their
//                                                       contents are not in a state), one the
//                                                       running game is writing on a copy of
//                                                       what it has written
//   DosMemory     DOSM   DosMemoryStateFields
//   DosCommon     DOSC   DosCommonStateFields
//   DosText       DOST   DosTextStateFields
//   MachineClock  CLK_   MachineClockStateFields        its frame and times; the pacing starts
//                                                       again from the host's clock
//   BlockRuntime  BLKR   (here)                         only whether the program has reached its
//                                                       entry: the block tables are made again
//                                                       and the program check runs on the code
//                                                       in memory
//
// Not machine state, and kept by a load: the host's output ring (Output), the music the host
// chose to hear (MixerMusicSource), the debug switches with the log switches the DOS services and
// the sound hooks ask for, the game pack's directory, the hook table and dispatch stops
// (registered again by the reset), the renderer's picture, the translated code's tables and the
// running slice's chain target. A switch of the process never goes into a record: the Mixer,
// SoundHooks and DosCommon records keep, in memory, a slot written as zero and never read where
// one was; in a file its field number is not used again.
//
// Adding a record: an entry in RECORDS (machine_state.cpp) with a tag of its own, its save,
// check, load and fields; a state without it loads with its fields' defaults. Adding a field to
// a record: a line in its fields function with a number of its own and its default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dos/dos_services.h"

class StateFields;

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
    // Names the record's fields (state_fields.h) for a state file, on its bytes (bytes of them)
    // as save writes them: writing, from them; reading, into them, each field absent from the
    // state set to its default.
    void (*fields)(StateFields& fields, uint8_t* bytes);
};

// The inventory, in the order a state holds the records.
const MachineRecord* MachineRecords(int* count);

// The records of an image (as MachineStateSave writes it) field by field, for a state file: each
// record its tag, the bytes of its fields and its fields (state_fields.h), little-endian:
//
//   offset  bytes  record head
//   0       4      tag
//   4       4      bytes of its fields (n)
//   8       n      its fields
void MachineStateWriteFields(const std::vector<uint8_t>& image, std::vector<uint8_t>& out);
// Records field by field into an image for MachineStatePrepare: a record the state does not
// have is its fields' defaults, and one the program does not know is passed over. 0 with the
// user's message when the records run past their end or a field is not one its record can have.
int MachineStateReadFields(const uint8_t* data, size_t size, std::vector<uint8_t>& image,
                           std::string& error);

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
