// The GamePack: game files packed into one block of bytes, which a host may carry (the demo
// program carries the demo game in its resources); the loader and the DOS file services look
// there before the game folder. zubpack writes packs, the machine reads them, both through this
// module. Integers are 32-bit little-endian:
//
//   offset          bytes  field
//   0               4      magic "P2PK"
//   4               4      entry count (at most 256)
//   8 + 24i         16     entry i: name, NUL-padded; 15 characters are significant
//   8 + 24i + 16    4      entry i: offset of its data from the start of the pack
//   8 + 24i + 20    4      entry i: size of its data
//   ...                    the entries' data (the writer puts it in entry order)
//
// The bytes of an opened pack belong to the caller and must outlive the process's use of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr char GAME_PACK_MAGIC[] = "P2PK";
constexpr size_t GAME_PACK_HEADER_BYTES = 8;
constexpr size_t GAME_PACK_ENTRY_BYTES = 24;
constexpr uint32_t GAME_PACK_MAX_ENTRIES = 256;
constexpr size_t GAME_PACK_NAME_CHARS = 15; // significant characters of an entry name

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

// Accepts a pack (1) or rejects it as a whole (0, directory empty).
int GamePackOpen(const uint8_t* bytes, uint64_t length);

// Looks a file up by its base name, ignoring case. 1 with its data and size when found.
int GamePackFind(const char* name, const uint8_t** data, uint64_t* size);

// 1 when a pack with at least one entry was accepted.
int GamePackPresent();

struct PackInput {
    std::string name; // entry name as it goes into the directory
    std::vector<uint8_t> data;
};

// The entry name for a host path: its base name in upper case.
std::string PackEntryName(const std::string& path);

// Fills out with the pack. On a bad input (empty or too long name, a duplicate name ignoring
// case, more than 256 entries, a pack beyond 4 GB) returns 0 with a message in error.
int GamePackBuild(const std::vector<PackInput>& inputs, std::vector<uint8_t>& out,
                  std::string& error);
