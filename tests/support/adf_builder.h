// Writes AmigaDOS floppy images (OFS or FFS) for the disk reader's tests and fuzz seeds: a
// boot block, root block with bitmap, user directories, files with extension blocks when they
// have more than 72 data blocks, real name hashes and hash chains, and correct checksums, so
// that an independent reader accepts them. Tests damage them afterwards through SetLong.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct AdfEntryDesc {
    std::string path;          // "dir/sub/name"; parent directories are made as needed
    std::vector<uint8_t> data; // a file's contents
    bool directory = false;
};

struct AdfImageDesc {
    bool ffs = false;
    std::vector<AdfEntryDesc> entries; // in the order they are written
    uint64_t imageBytes = 901120;
    std::string volumeName = "ZUB";
};

struct AdfBuiltFile {
    uint32_t header = 0;
    std::vector<uint32_t> dataBlocks;
    std::vector<uint32_t> extensionBlocks;
};

struct AdfImage {
    std::vector<uint8_t> bytes;
    uint32_t root = 0;
    std::map<std::string, AdfBuiltFile> files;   // by path
    std::map<std::string, uint32_t> directories; // by path

    uint32_t Long(uint32_t block, uint32_t offset) const;
    // Writes a field as it stands; checksums are left as they were.
    void SetLong(uint32_t block, uint32_t offset, uint32_t value);
};

AdfImage BuildAdf(const AdfImageDesc& desc);

// The AmigaDOS hash slot (0..71) of a name in a directory.
int AdfNameHash(const std::string& name);

// Bytes that tell where they came from: byte i of a file made with seed s.
std::vector<uint8_t> AdfPatternBytes(size_t count, uint32_t seed);

// The game's music files as the disk tests write them: a valid module padded past 72 OFS blocks,
// so that it needs an extension block, and samples of pattern bytes.
std::vector<uint8_t> AdfMusicModule();
std::vector<uint8_t> AdfMusicSamples();
// A disk with the two music files (in folder, when one is given) among two other files.
AdfImageDesc AdfMusicDisk(bool ffs, const std::string& folder = "",
                          const std::string& moduleName = "mdat.ZUB!-All_Sounds.o");
// Whether a player holds that music as it loads it (the first four sample bytes silenced).
bool AdfMusicIs(const uint8_t* module, size_t moduleSize, const uint8_t* samples,
                size_t samplesSize);
