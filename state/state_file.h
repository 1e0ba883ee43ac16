// The save state file: the machine's records (machine_state.h), field by field, behind a
// header, compressed with zlib, with a small picture of the frame and a CRC-32 over the whole.
// Integers are little-endian.
//
//   offset   bytes  field
//   0        8      magic "ZUBSTATE"
//   8        4      format version (2)
//   12       4      header bytes (h, 64; a later format may add fields at the end)
//   16       8      program identity (MachineProgram.identity)
//   24       8      frame number, as the host counts its frames
//   32       8      time made, seconds since 1970-01-01 UTC
//   40       4      records' bytes, uncompressed
//   44       4      records' bytes, compressed (n)
//   48       8      play time, seconds, as the host counts them
//   56       4      picture bytes (p; 0 for none)
//   60       4      zero
//   h        n      the records field by field (MachineStateWriteFields), one zlib stream
//   h + n    p      the picture: width and height (2 bytes each), then its 24-bit pixels, red
//                   green blue, rows from the top, one zlib stream
//   h + n + p 4     CRC-32 of everything before it
//
// Format 1 (before fields): the same first 48 bytes (header bytes 48), the records as
// MachineStateSave wrote them then, one zlib stream, the CRC. Its states are read through the
// layout its records had (state_format1.cpp).
//
// The codec works on bytes in memory: writing and reading the file is the host's (beside its
// target, flushed and renamed into place, so that a state is never half there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "state/machine_state.h"

constexpr uint32_t STATE_FILE_FORMAT_VERSION = 2;
constexpr size_t STATE_FILE_HEADER_BYTES = 64;
// The largest picture a state carries.
constexpr int STATE_PICTURE_MOST_WIDTH = 320;
constexpr int STATE_PICTURE_MOST_HEIGHT = 240;

// A state's small picture: 00RRGGBBh pixels, rows from the top.
struct StatePicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

struct StateFileInfo {
    uint32_t formatVersion = 0;
    uint64_t programIdentity = 0;
    uint64_t frame = 0;
    int64_t timeMade = 0;
    uint64_t playSeconds = 0; // 0 in a state of format 1
};

// The running machine, between frames, as the bytes of a state file, with the picture given
// (none when nullptr or empty) and the play time.
void StateFileEncode(uint64_t frame, int64_t timeMade, std::vector<uint8_t>& file,
                     const StatePicture* picture = nullptr, uint64_t playSeconds = 0);
// The picture of a state file whose header StateFileReadInfo took: 0 when it has none (a state
// of format 1) or it is damaged.
int StateFileReadPicture(const uint8_t* bytes, size_t size, StatePicture& picture);
// The header of a state file, after every check that needs no decompression: a file that is not
// a state, is cut short, is of a newer format or fails its CRC gives 0 and the user's message.
int StateFileReadInfo(const uint8_t* bytes, size_t size, StateFileInfo& info, std::string& error);
// Reads a whole state file of the running program into a prepared state (MachineStateApply then
// replaces the machine with it). 0 with the user's message when it cannot be loaded; the
// machine is not touched either way.
int StateFileDecode(const uint8_t* bytes, size_t size, MachineStatePrepared& prepared,
                    StateFileInfo& info, std::string& error);
