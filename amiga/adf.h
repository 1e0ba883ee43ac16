// Amiga disk images (ADF): finds the TFMX music on an AmigaDOS floppy held in memory and hands
// it to the player. Finding the image among the host's files is the host's work
// (host/amiga_disk.h).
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

#include <cstdint>
#include <memory>

constexpr uint64_t ADF_MIN_IMAGE_BYTES = 901120; // an 880 KB floppy
constexpr uint64_t ADF_MAX_FILE_BYTES = 4194304; // a file on the image, or an .adf on disk
constexpr int ADF_MAX_DEPTH = 8;                 // directory levels below the root
constexpr int ADF_MAX_CHAIN_ENTRIES = 1000;      // entries followed in one hash chain
constexpr int ADF_MAX_FILE_BLOCKS = 4096;        // header and extension blocks of one file

// A file read from an image, in a buffer of its own.
struct AdfFile {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t size = 0;
};

// Loads the music from an image in memory: 1 when both TFMX files were found and the player
// took them.
int AdfLoadMusic(const uint8_t* image, uint64_t size);

// Searches directory block d (and its subdirectories) for a file named name, ignoring case.
// Every header block is read at most once per search; headerBlocksRead, when given, receives
// how many were read (the directory itself included).
int AdfFindFile(const uint8_t* image, uint64_t size, uint32_t directoryBlock, const char* name,
                int ffs, int depth, AdfFile& out, uint32_t* headerBlocksRead = nullptr);
// Reads the file whose header is block h.
int AdfReadFile(const uint8_t* image, uint64_t size, uint32_t headerBlock, int ffs, AdfFile& out);

// The files found go to the music player through the machine's links (devices/machine_links.h).
