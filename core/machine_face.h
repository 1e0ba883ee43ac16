// The machine as a host sees it: the calls a host (the Windows program, the command-line runner,
// a tool's host) makes into the emulation, and nothing else of it.
//
// A host starts a game, feeds it keys, runs it a frame at a time and is shown each frame through
// HostPresentFrame (core/host_calls.h, the other half of the face); the frame's sound reaches the
// host's device through the audio output (audio_out/audio_output.h). Exit codes and the game's
// fatal text are in core/host_session.h. The header includes nothing of the core: the records
// behind these calls stay in their rooms, and scripts/check_face.py keeps hosts from naming them.
//
//   call                          what it does
//   MachineStart                  starts (or restarts) the game from its program
//   MachineRunFrame               one video frame, presented and paced
//   MachineGameEnded              the game has terminated
//   MachinePresentPicture         presents the machine's picture between frames
//   MachineKeyEvent               a key pressed or released (scan code, extended flag)
//   MachineKeyHeld                whether the machine's keyboard holds a key down
//   MachineReleaseKeys            lets go of every key the keyboard holds
//   MachineUseGamePack ...        the game pack the game files come from, and its entries
//   MachineFindGameFile           a file of the game folder, found as the game finds it
//   MachineCloseGameFiles         the game's open files take their places on the disk
//   MachineAmigaMusicLoaded ...   the Amiga music: loaded, which music plays, a song started
//   MachineSaveState ...          a save state to bytes, read back, applied
//   MachineRewind...              the rewind history: kept after frames, stepped back
//   MachineFrameCount ...         statistics: frames, cycles, instructions in blocks
//   MachineRecordCode ...         the code record for the block generator
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Starts the machine from the game's program: the first start or a restart (held keys are the
// host's to release first). 1 when it started; 0 with the UTF-8 message in errorText (truncated
// to errorSize and NUL-terminated).
int MachineStart(char* errorText, size_t errorSize);
// Runs one video frame; 1 to go on, 0 when the game ended or the host wants to quit.
int MachineRunFrame();
// Non-zero once the game has terminated.
int MachineGameEnded();
// Presents the machine's picture as it is, between frames (after a state load or a rewind step).
void MachinePresentPicture();
// Frames the frame clock has completed (hosts keep their own count across loads and restarts).
uint64_t MachineFrameCount();
// The identity of the program the machine runs (the hash its save states carry).
uint64_t MachineProgramIdentity();

// A key event for the keyboard controller, queued for the guest in order.
void MachineKeyEvent(uint8_t scanCode, int pressed, int extended);
// 1 when the machine's keyboard last had that key down.
int MachineKeyHeld(uint8_t scanCode, int extended);
// Queues a release for every key the machine's keyboard holds down.
void MachineReleaseKeys();

// The game files come from this pack (which must outlive the machine) instead of the game
// folder. 1 when the bytes are a game pack (0: none is used).
int MachineUseGamePack(const uint8_t* bytes, uint64_t length);
// 1 while a game pack with at least one entry is in use.
int MachineGamePackInUse();
// An entry of the pack in use: 1 with its bytes when the pack holds it.
int MachineGamePackFind(const char* name, const uint8_t** data, uint64_t* size);
// A file of the game folder under its DOS name, whatever its case: 1 with its path.
int MachineFindGameFile(const char* name, std::string* path);
// Puts the files the game has open in their places on the disk (at the end of a run).
void MachineCloseGameFiles();

// 1 once the Amiga music has been loaded from a disk image.
int MachineAmigaMusicLoaded();
// Loads the Amiga music from an Amiga disk image held in memory: 1 when it holds the music.
int MachineLoadAmigaDisk(const uint8_t* image, uint64_t size);
// Makes the Amiga music (1) or the DOS music (0) the one that is heard.
void MachineSetAmigaMusic(int amiga);
// After the Amiga music was loaded where none was: starts the song the game last asked for,
// unless one is playing already.
void MachineResumeAmigaSong();
// Starts an Amiga song at once, without the game asking for it.
void MachineStartAmigaSong(int song);

// The whole machine as a save-state file, stamped with its frame, the time it was made and the
// seconds of play behind it, with a small picture of the machine's frame.
void MachineSaveState(uint64_t frame, int64_t timeMade, std::vector<uint8_t>& file,
                      uint64_t playSeconds = 0);
// Reads a state file's header: 1 with the time it was made, else 0 with the reason.
int MachineReadStateTime(const uint8_t* bytes, size_t size, int64_t* timeMade, std::string& error);
// What a state file says of itself, for a list of states: read without decompressing the
// machine.
struct MachineStateSummary {
    int64_t timeMade = 0;
    uint64_t playSeconds = 0;
    uint64_t programIdentity = 0;
    // Its picture, 00RRGGBBh pixels, rows from the top; 0 x 0 when it has none.
    int pictureWidth = 0;
    int pictureHeight = 0;
    std::vector<uint32_t> picture;
};
int MachineReadStateSummary(const uint8_t* bytes, size_t size, MachineStateSummary& summary,
                            std::string& error);
// Checks a state file and holds it ready to replace the machine: 1 with its frame, else 0 with
// the reason (the machine untouched).
int MachinePrepareState(const uint8_t* bytes, size_t size, uint64_t* frame, std::string& error);
// 1 when the state held ready plays the Amiga music (the host may load it first).
int MachinePreparedStateWantsAmigaMusic();
// Replaces the machine with the state held ready.
void MachineApplyPreparedState();

// Starts the rewind history again, empty, with its default room.
void MachineRewindStart();
// After a frame: keeps a snapshot when one is due.
void MachineRewindAfterFrame(uint64_t frame);
// Replaces the machine with the newest snapshot left and drops it: 1 when it went back, 0 at
// the end of the history, -1 when a snapshot cannot be read (the history is then emptied).
int MachineRewindStep();
// Goes back to the newest snapshot at or before `milliseconds` before frame (or the oldest
// there is) and replaces the machine with it: 1 with its frame in *landed; 0 when there is
// none, or with the reason in error when it cannot be read.
int MachineRewindBefore(uint64_t frame, uint64_t milliseconds, uint64_t* landed,
                        std::string& error);
// The snapshots the rewind history keeps a second (the pace a rewind goes back at).
uint64_t MachineRewindSnapshotsPerSecond();

// What the machine has run since its start, for a host's statistics.
struct MachineCounts {
    uint64_t cycles = 0;            // the processor's cycles
    uint64_t idleCycles = 0;        // cycles a halted processor passed (while counting)
    uint64_t skippedCycles = 0;     // cycles the frame step passed over a busy-waiting program
    uint64_t blockInstructions = 0; // guest instructions in translated blocks, since counting
                                    // began (across restarts)
};
// From now on the machine counts its idle cycles and the instructions run in translated blocks
// (slower: the processor runs its slices in short steps).
void MachineCountInstructions();
MachineCounts MachineCountsNow();
// Emulated seconds in that many processor cycles.
double MachineSecondsOfCycles(uint64_t cycles);

// After MachineStart: the machine runs on the interpreter alone and records the code it runs
// (what it executed, where it arrived other than by falling through, code written to).
void MachineRecordCode();
// The code record as text, sorted, for the block generator.
std::string MachineCodeRecordText();
