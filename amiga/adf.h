// Amiga disk images (ADF): finds the TFMX music on an AmigaDOS floppy and hands it to the
// player.
//
// An image is an array of 512-byte blocks; the root directory is block (size / 1024). Only
// these fields are read (32-bit big-endian unless noted):
//
//   block                 offset            field
//   boot block (0)        0..2, 3           "DOS", flags (bit 0: fast file system)
//   directory             24 + 4i           hash slot i (i = 0..71): first entry of its chain
//   any header            496, 508          next entry in the chain; type (2 dir, -3 file)
//   file header           432, 433..        name length (byte), name
//   header or extension   8                 count of data block pointers in this block
//   header or extension   24 + 4(71 - j)    j-th data block (the table runs backwards)
//   file header           324               file size in bytes
//   header or extension   504               next extension block
//   OFS data block        12, 24..          byte count, data
//   FFS data block        0..511            data
//
// Every block number taken from the image is checked against its size before use, every walk
// (hash chains, directory depth, extension chains) has a bound, and a search reads each header
// block at most once, so a damaged image cannot lead outside its buffer, around a loop for
// ever, or into work that grows with the depth of a loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SettingsStore;

constexpr uint64_t ADF_MIN_IMAGE_BYTES = 901120; // an 880 KB floppy
constexpr uint64_t ADF_MAX_FILE_BYTES = 4194304; // a file on the image, or an .adf on disk
constexpr int ADF_MAX_DEPTH = 8;                 // directory levels below the root
constexpr int ADF_MAX_CHAIN_ENTRIES = 1000;      // entries followed in one hash chain
constexpr int ADF_MAX_FILE_BLOCKS = 4096;        // header and extension blocks of one file
constexpr size_t ADF_PATH_CHARS = 520;           // longest path with its terminator

// A file read from an image, in a buffer of its own.
struct AdfFile {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t size = 0;
};

// The file system as the reader needs it. The portable one below serves the runner and the
// tests; the Windows program brings its own with the same behaviour.
struct AdfFileSystem {
    // The whole file in a new buffer: 0 when it cannot be opened or read in full, or has more
    // than maxBytes.
    virtual int ReadWholeFile(const std::u16string& path, uint64_t maxBytes,
                              std::unique_ptr<uint8_t[]>& bytes, uint64_t& size) = 0;
    // The names of the folder's files matching *.adf, in the order the file system gives them.
    virtual std::vector<std::u16string> ListAdfFiles(const std::u16string& folder) = 0;
    // The path of a file in a folder.
    virtual std::u16string JoinPath(const std::u16string& folder, const std::u16string& name) = 0;

protected:
    ~AdfFileSystem() = default;
};

// Chooses the host's file system and settings store for AdfLoadFile and AdfSearchFolder. Until a
// host has chosen, they find nothing; without a store the found path is not remembered.
void AdfUseHost(AdfFileSystem* files, SettingsStore* settings);

// Loads the music from an image in memory: 1 when both TFMX files were found and the player
// took them.
int AdfLoadMusic(const uint8_t* image, uint64_t size);
// AdfLoadMusic for the contents of an .adf file.
int AdfLoadFile(const std::u16string& path);
// Tries every .adf file of a folder; the first that works is remembered as "AmigaDisk".
int AdfSearchFolder(const std::u16string& folder);

// Searches directory block d (and its subdirectories) for a file named name, ignoring case.
// Every header block is read at most once per search; headerBlocksRead, when given, receives
// how many were read (the directory itself included).
int AdfFindFile(const uint8_t* image, uint64_t size, uint32_t directoryBlock, const char* name,
                int ffs, int depth, AdfFile& out, uint32_t* headerBlocksRead = nullptr);
// Reads the file whose header is block h.
int AdfReadFile(const uint8_t* image, uint64_t size, uint32_t headerBlock, int ffs, AdfFile& out);

// Provided by the machine: the two TFMX files found on a disk, handed to the music player; 1
// when it took them.
int AdfMusicFound(const uint8_t* module, uint64_t moduleSize, const uint8_t* samples,
                  uint64_t samplesSize);
