// The save state file: the machine's records (machine_state.h) behind a header, compressed with
// zlib, with a CRC-32 over the whole. Integers are little-endian.
//
//   offset   bytes  field
//   0        8      magic "ZUBSTATE"
//   8        4      format version
//   12       4      header bytes (48)
//   16       8      program identity (MachineProgram.identity)
//   24       8      frame number, as the host counts its frames
//   32       8      time made, seconds since 1970-01-01 UTC
//   40       4      records' bytes, uncompressed
//   44       4      records' bytes, compressed (n)
//   48       n      the records, one zlib stream
//   48 + n   4      CRC-32 of bytes 0 to 47 + n
//
// The codec works on bytes in memory: writing and reading the file is the host's (beside its
// target and renamed into place, so that a state is never half there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "state/machine_state.h"

constexpr uint32_t STATE_FILE_FORMAT_VERSION = 1;
constexpr size_t STATE_FILE_HEADER_BYTES = 48;

struct StateFileInfo {
    uint32_t formatVersion = 0;
    uint64_t programIdentity = 0;
    uint64_t frame = 0;
    int64_t timeMade = 0;
};

// The running machine, between frames, as the bytes of a state file.
void StateFileEncode(uint64_t frame, int64_t timeMade, std::vector<uint8_t>& file);
// The header of a state file, after every check that needs no decompression: a file that is not
// a state, is cut short, is of a newer format or fails its CRC gives 0 and the user's message.
int StateFileReadInfo(const uint8_t* bytes, size_t size, StateFileInfo& info, std::string& error);
// Reads a whole state file of the running program into a prepared state (MachineStateApply then
// replaces the machine with it). 0 with the user's message when it cannot be loaded; the
// machine is not touched either way.
int StateFileDecode(const uint8_t* bytes, size_t size, MachineStatePrepared& prepared,
                    StateFileInfo& info, std::string& error);
