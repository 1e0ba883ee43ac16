#include "state/state_file.h"

#include <zlib.h>

#include <cstring>

#include "machine/machine_start.h"

namespace {

constexpr char MAGIC[8] = {'Z', 'U', 'B', 'S', 'T', 'A', 'T', 'E'};
constexpr size_t CRC_BYTES = 4;

const char* const NOT_A_STATE = "That file is not a ZUB64 save state.";
const char* const CUT_SHORT = "That save state is cut short.";
const char* const DAMAGED = "That save state is damaged.";
const char* const NEWER = "That save state was made by a newer version of ZUB64.";
const char* const OTHER_PROGRAM = "That save state belongs to another game.";

void Put(std::vector<uint8_t>& out, size_t at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; i++) {
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint64_t Get(const uint8_t* in, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; i++) {
        value |= static_cast<uint64_t>(in[i]) << (8 * i);
    }
    return value;
}

uint32_t Crc32(const uint8_t* bytes, size_t size) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes its length in 32 bits.
    while (size > 0) {
        uInt chunk = size > (1u << 30) ? (1u << 30) : static_cast<uInt>(size);
        crc = crc32(crc, bytes, chunk);
        bytes += chunk;
        size -= chunk;
    }
    return static_cast<uint32_t>(crc);
}

} // namespace

void StateFileEncode(uint64_t frame, int64_t timeMade, std::vector<uint8_t>& file) {
    std::vector<uint8_t> records;
    MachineStateSave(records);
    uLongf compressedBytes = compressBound(static_cast<uLong>(records.size()));
    file.assign(STATE_FILE_HEADER_BYTES + compressedBytes + CRC_BYTES, 0);
    // The fastest level: most of a machine is runs of zeros and repeats, which it finds too,
    // and a quick save must not hold up the frame.
    compress2(file.data() + STATE_FILE_HEADER_BYTES, &compressedBytes, records.data(),
              static_cast<uLong>(records.size()), Z_BEST_SPEED);
    file.resize(STATE_FILE_HEADER_BYTES + compressedBytes + CRC_BYTES);
    std::memcpy(file.data(), MAGIC, sizeof MAGIC);
    Put(file, 8, STATE_FILE_FORMAT_VERSION, 4);
    Put(file, 12, STATE_FILE_HEADER_BYTES, 4);
    Put(file, 16, MachineProgram.identity, 8);
    Put(file, 24, frame, 8);
    Put(file, 32, static_cast<uint64_t>(timeMade), 8);
    Put(file, 40, records.size(), 4);
    Put(file, 44, compressedBytes, 4);
    size_t crcAt = STATE_FILE_HEADER_BYTES + compressedBytes;
    Put(file, crcAt, Crc32(file.data(), crcAt), 4);
}

int StateFileReadInfo(const uint8_t* bytes, size_t size, StateFileInfo& info, std::string& error) {
    if (size < sizeof MAGIC || std::memcmp(bytes, MAGIC, sizeof MAGIC) != 0) {
        error = NOT_A_STATE;
        return 0;
    }
    if (size < STATE_FILE_HEADER_BYTES + CRC_BYTES) {
        error = CUT_SHORT;
        return 0;
    }
    info.formatVersion = static_cast<uint32_t>(Get(bytes + 8, 4));
    // A newer format may lay out everything after its version differently: it is named as
    // newer before anything else of it is judged.
    if (info.formatVersion > STATE_FILE_FORMAT_VERSION) {
        error = NEWER;
        return 0;
    }
    if (info.formatVersion != STATE_FILE_FORMAT_VERSION ||
        Get(bytes + 12, 4) != STATE_FILE_HEADER_BYTES) {
        error = DAMAGED;
        return 0;
    }
    uint64_t compressed = Get(bytes + 44, 4);
    uint64_t expected = STATE_FILE_HEADER_BYTES + compressed + CRC_BYTES;
    if (size < expected) {
        error = CUT_SHORT;
        return 0;
    }
    if (size > expected ||
        Crc32(bytes, size - CRC_BYTES) != static_cast<uint32_t>(Get(bytes + size - CRC_BYTES, 4))) {
        error = DAMAGED;
        return 0;
    }
    info.programIdentity = Get(bytes + 16, 8);
    info.frame = Get(bytes + 24, 8);
    info.timeMade = static_cast<int64_t>(Get(bytes + 32, 8));
    return 1;
}

int StateFileDecode(const uint8_t* bytes, size_t size, MachineStatePrepared& prepared,
                    StateFileInfo& info, std::string& error) {
    if (!StateFileReadInfo(bytes, size, info, error)) {
        return 0;
    }
    if (info.programIdentity != MachineProgram.identity) {
        error = OTHER_PROGRAM;
        return 0;
    }
    uint64_t recordsBytes = Get(bytes + 40, 4);
    uint64_t compressed = Get(bytes + 44, 4);
    if (recordsBytes != MachineStateBytes()) {
        error = MACHINE_STATE_OTHER_VERSION;
        return 0;
    }
    std::vector<uint8_t> records(static_cast<size_t>(recordsBytes));
    uLongf produced = static_cast<uLongf>(recordsBytes);
    if (uncompress(records.data(), &produced, bytes + STATE_FILE_HEADER_BYTES,
                   static_cast<uLong>(compressed)) != Z_OK ||
        produced != recordsBytes) {
        error = DAMAGED;
        return 0;
    }
    return MachineStatePrepare(std::move(records), prepared, error);
}
