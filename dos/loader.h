// The program loader and the start-up memory image, and the GamePack.
//
// LoadProgramImage turns the user's ZUB.EXE (or ZUB1.EXE) into the memory image of a PC about to
// run it: it clears memory and the processor, reads and checks the MZ executable, builds the
// image that DOS and the BIOS would leave behind and sets the start registers. The machine start
// calls it before it resets the devices.
//
//   linear              segment     content
//   0x00000-0x003FF     0000        interrupt vectors: vector n = F000:(4 x n)
//   0x00400-0x004FF     0040        BIOS data area
//   0x00600-0x00647     0060        environment block
//   0x01000-0x010FF     0100        program segment prefix
//   0x01100 on          0110        the program, relocated to segment 0110h
//   0xF0000-0xF03FF     F000        256 ROM stubs F1 n CF 90 (host trap n, IRET, NOP)
//   0xFFFFE             F000:FFFE   model byte FCh
//
// The GamePack is an optional in-memory pack of game files (magic "P2PK", at most 256
// entries) that the host may carry; the loader and the DOS file services look there before
// the game folder. Its bytes belong to the caller and must outlive the process's use of it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint16_t PROGRAM_PSP_SEGMENT = 0x0100;
constexpr uint16_t PROGRAM_LOAD_SEGMENT = 0x0110;
constexpr uint16_t ENVIRONMENT_SEGMENT = 0x0060;
constexpr uint16_t PROGRAM_TOP_SEGMENT = 0xA000;
constexpr uint32_t GAME_PACK_MAX_ENTRIES = 256;

struct GamePackEntry {
    char name[16] = {};            // NUL-terminated; only 15 characters are significant
    const uint8_t* data = nullptr; // inside the caller's pack
    uint64_t size = 0;
};

struct GamePackDirectory {
    GamePackEntry entries[GAME_PACK_MAX_ENTRIES];
    uint32_t count = 0;
};

extern GamePackDirectory GamePack;

// Builds the start-up image from the game's executable. 1 when it is ready; 0 when not, with
// the UTF-8 message in errorText (truncated to errorSize and NUL-terminated).
int LoadProgramImage(char* errorText, size_t errorSize);

// Accepts a pack (1) or rejects it as a whole (0, directory empty).
int GamePackOpen(const uint8_t* bytes, uint64_t length);

// Looks a file up by its base name, ignoring case. 1 with its data and size when found.
int GamePackFind(const char* name, const uint8_t** data, uint64_t* size);

// 1 when a pack with at least one entry was accepted.
int GamePackPresent();
