// Builds GamePack bytes: the "P2PK" magic, the entry count, one 24-byte directory entry per
// file (name NUL-padded to 16 bytes, data offset, data size, little-endian) and then the files'
// data in the order given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t PACK_MAX_ENTRIES = 256;
constexpr size_t PACK_NAME_CHARS = 15; // significant characters of an entry name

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
