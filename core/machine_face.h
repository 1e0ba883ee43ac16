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
//   MachineRunAhead               one video frame, and the picture of frames run ahead of it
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

struct FrameImage;

// Starts the machine from the game's program: the first start or a restart (held keys are the
// host's to release first). True when it started; false with the reason in error.
bool MachineStart(std::string& error);
// Runs one video frame; true to go on, false when the game ended or the host wants to quit.
bool MachineRunFrame();
// Runs one video frame as MachineRunFrame does, but presents the picture of `frames` (0..2)
// frames further on, run ahead with the same held keys and taken back again: the key the host
// passed before it shows that many frames sooner. What was run ahead reaches nothing outside the
// machine (no sound, no file, no text, no end of the game); the sound, the frame count and every
// state are those of the real frame. True to go on, false when the game ended or the host wants
// to quit.
bool MachineRunAhead(int frames);
// True once the game has terminated.
bool MachineGameEnded();
// Presents the machine's picture as it is, between frames (after a state load or a rewind step).
void MachinePresentPicture();
// The picture of the machine as it stands between frames: the real frame's, also when the host
// was shown one run ahead; what a screenshot saves. Its pixels stay valid until the next frame
// or picture (devices/frame_image.h).
FrameImage MachinePicture();
// Frames the frame clock has completed (hosts keep their own count across loads and restarts).
uint64_t MachineFrameCount();
// The identity of the program the machine runs (the hash its save states carry).
uint64_t MachineProgramIdentity();

// A key event for the keyboard controller, queued for the guest in order.
void MachineKeyEvent(uint8_t scanCode, bool pressed, bool extended);
// True when the machine's keyboard last had that key down.
bool MachineKeyHeld(uint8_t scanCode, bool extended);
// Queues a release for every key the machine's keyboard holds down.
void MachineReleaseKeys();

// The game files come from this pack (which must outlive the machine) instead of the game
// folder. True when the bytes are a game pack (false: none is used).
bool MachineUseGamePack(const uint8_t* bytes, uint64_t length);
// True while a game pack with at least one entry is in use.
bool MachineGamePackInUse();
// An entry of the pack in use: true with its bytes when the pack holds it.
bool MachineGamePackFind(const char* name, const uint8_t** data, uint64_t* size);
// A file of the game folder under its DOS name, whatever its case: true with its path.
bool MachineFindGameFile(const char* name, std::string* path);
// Puts the files the game has open in their places on the disk (at the end of a run).
void MachineCloseGameFiles();

// True once the Amiga music has been loaded from a disk image.
bool MachineAmigaMusicLoaded();
// Loads the Amiga music from an Amiga disk image held in memory: true when it holds the music.
bool MachineLoadAmigaDisk(const uint8_t* image, uint64_t size);
// Makes the Amiga music (true) or the DOS music (false) the one that is heard.
void MachineSetAmigaMusic(bool amiga);
// After the Amiga music was loaded where none was: starts the song the game last asked for,
// unless one is playing already.
void MachineResumeAmigaSong();
// Starts an Amiga song at once, without the game asking for it.
void MachineStartAmigaSong(int song);

// The whole machine as a save-state file, stamped with its frame, the time it was made and the
// seconds of play behind it, with a small picture of the machine's frame.
void MachineSaveState(uint64_t frame, int64_t timeMade, std::vector<uint8_t>& file,
                      uint64_t playSeconds = 0);
// Reads a state file's header: true with the time it was made, else false with the reason.
bool MachineReadStateTime(const uint8_t* bytes, size_t size, int64_t* timeMade, std::string& error);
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
bool MachineReadStateSummary(const uint8_t* bytes, size_t size, MachineStateSummary& summary,
                             std::string& error);
// Checks a state file and holds it ready to replace the machine: true with its frame, else false
// with the reason (the machine untouched).
bool MachinePrepareState(const uint8_t* bytes, size_t size, uint64_t* frame, std::string& error);
// True when the state held ready plays the Amiga music (the host may load it first).
bool MachinePreparedStateWantsAmigaMusic();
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
// there is) and replaces the machine with it: true with its frame in *landed; false when there is
// none, or with the reason in error when it cannot be read.
bool MachineRewindBefore(uint64_t frame, uint64_t milliseconds, uint64_t* landed,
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
