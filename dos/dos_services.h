// DOS, answered by the host: the int 21h functions a game uses.
//
// Files are host files; a name is looked up in the settings folder (where everything the game
// writes ends up), then in the game pack when one is loaded, then in the game folder, which is
// never written: a file of it opened for writing is changed as a copy in the settings folder.
// What the game writes goes to a file beside its target, flushed to the disk, which takes the
// target's place in one step when the file is closed or the machine stops: at every moment the
// disk holds the old file whole or the new one. Handles 5-20 are files; 0-4 are the standard
// devices. Memory is a list of blocks of paragraphs below
// A000h, handed out first fit; nothing is written into guest memory for them.
//
//   AH   function                AH   function
//   00h  terminate               3Fh  read
//   09h  print string ($)        40h  write (flushed at once)
//   0Bh  input status            41h  delete (settings folder only)
//   0Eh  select disk             42h  move file pointer
//   19h  current disk            43h  attributes (archive)
//   1Ah  transfer address        44h  device control (a character device)
//   25h  set vector              47h  current directory (root)
//   2Ah  date                    48h  allocate memory
//   2Ch  time                    49h  free memory
//   30h  version (5.0)           4Ah  resize memory
//   35h  get vector              4Ch  terminate with code
//   3Bh  change directory        other: a "not handled" line, CF set
//   3Ch  create                  3Dh  open
//   3Eh  close
#pragma once

#include <cstdint>
#include <cstdio>

#include "cpu/cpu.h"

class StateFields;

constexpr int DOS_FILE_SLOTS = 16;
constexpr uint16_t DOS_FIRST_FILE_HANDLE = 5;
constexpr int DOS_ARENA_BLOCKS = 32;

// DOS error codes.
constexpr uint16_t DOS_FILE_NOT_FOUND = 2;
constexpr uint16_t DOS_TOO_MANY_OPEN_FILES = 4;
constexpr uint16_t DOS_ACCESS_DENIED = 5;
constexpr uint16_t DOS_INVALID_HANDLE = 6;
constexpr uint16_t DOS_INSUFFICIENT_MEMORY = 8;
constexpr uint16_t DOS_INVALID_BLOCK = 9;
constexpr uint16_t DOS_SEEK_ERROR = 0x19;

constexpr int DOS_NAME_BYTES = 128;        // a name the game gives, cut at 127 bytes, and its NUL
constexpr int DOS_STAGED_NAME_BYTES = 192; // the name of the file written beside it
constexpr uint16_t DOS_TEXT_BYTES = 256;

// Where an open file was found, so that it can be opened again by name.
enum DosFileFolder : uint8_t {
    DOS_FOLDER_NONE = 0,
    DOS_FOLDER_SETTINGS = 1,
    DOS_FOLDER_GAME = 2,
    DOS_FOLDER_PACK = 3,
};

struct DosFile {
    std::FILE* hostFile = nullptr;     // a file in a host folder, or
    const uint8_t* packData = nullptr; // a game pack entry (read only)
    uint64_t packSize = 0;
    uint64_t packPosition = 0;
    uint8_t folder = DOS_FOLDER_NONE;
    uint8_t writable = 0;           // opened for reading and writing
    char name[DOS_NAME_BYTES] = {}; // the entry's name in its folder or in the pack
    // hostFile is the file written beside the settings folder's entry name, named stagedName,
    // which every open handle of that name shares and which takes the entry's place when the
    // last of them closes.
    uint8_t staged = 0;
    uint8_t writeFailed = 0; // a write to the staged file failed: it never takes the place
    char stagedName[DOS_STAGED_NAME_BYTES] = {};
};

struct DosFileTable {
    DosFile slots[DOS_FILE_SLOTS]; // slot i is handle i + 5
};

struct DosArenaBlock {
    uint16_t segment = 0;
    uint16_t paragraphs = 0;
};

// Blocks in ascending segment order; block 0 is the program's own. The paragraph below every
// later block stays free, where DOS would keep its memory control block.
struct DosArena {
    DosArenaBlock blocks[DOS_ARENA_BLOCKS];
    int count = 0;
    uint16_t top = 0;
};

// The last string the program printed with function 09h.
struct DosTextState {
    char last[DOS_TEXT_BYTES] = {};
};

extern DosFileTable DosFiles;
extern DosArena DosMemory;
extern DosTextState DosText;

// Whether a saved arena is one the services can run on: a count of blocks inside the table.
bool DosMemoryStateValid(const DosArena& arena);
// Whether a saved text is one the services can run on: a string that ends inside its room.
bool DosTextStateValid(const DosTextState& text);
// The records' fields in a save state (state_fields.h).
void DosMemoryStateFields(StateFields& fields, DosArena& arena);
void DosTextStateFields(StateFields& fields, DosTextState& text);

// int 21h, from the BIOS trap.
void DosService(CpuState& cpu);
// Machine start: closes every file (as DosCloseFiles), empties the table, forgets the last
// program's end and text, and removes what a killed run left half written.
void DosReset();
// Closes every open file; a file being written takes its target's place. The machine start does
// it, a host does it when the machine stops for good, and the process's exit does it too.
void DosCloseFiles();
// Machine start: the program owns every paragraph from programSegment up to topSegment.
void DosArenaInit(uint16_t programSegment, uint16_t topSegment);
// The last string printed with function 09h (at most 255 characters).
const char* LastDosText();
// Where the next read or write of an open file begins.
uint64_t DosFilePosition(const DosFile& file);
// Opens file.name of file.folder again as it was open (file.writable), at position, for a machine
// that replaces the running one; reopened are the files opened so for it before this one. 1 when
// it is open; 0 when the file is no longer there or cannot be opened so.
int DosReopenFile(DosFile& file, uint64_t position, const DosFile* reopened, int reopenedCount);
// Closes a file that DosReopenFile opened for a machine that never ran: the target stays as it is.
void DosDropFile(DosFile& file);
// The fault test's switch: with step non-zero, the process ends as in a crash at the step-th
// step (counted from the process's start) of putting a game's file on the disk.
void DosCrashAtSaveStep(uint64_t step);
