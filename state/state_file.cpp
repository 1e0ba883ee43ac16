/*
 * Turns the running machine into the bytes of a save state, and such bytes back into a prepared
 * state, all in memory. Encoding collects the machine's records, rewrites them as fields,
 * compresses them behind a header left blank, adds the picture, then fills in the header and
 * lastly the CRC. The picture reader and the decoder both go through the header check first, and
 * the offsets and lengths they use afterwards rest on it. Format 1 records are converted to fields
 * after decompression, so both formats end on the same path.
 */
#include "state/state_file.h"

#include <zlib.h>

#include <cstring>

#include "machine/machine_start.h"
#include "state/state_format1.h"

namespace {

constexpr char MAGIC[8] = {'Z', 'U', 'B', 'S', 'T', 'A', 'T', 'E'};
constexpr size_t CRC_BYTES = 4;
// Also the shortest header of the two formats, so it serves as the minimum before the version is
// known.
constexpr size_t FORMAT1_HEADER_BYTES = 48;
constexpr size_t PICTURE_HEAD_BYTES = 4;
// Records far beyond any machine's are damage (and would be allocated before the CRC is seen to
// fail): a machine's records are below two megabytes field by field.
constexpr uint64_t MOST_RECORDS_BYTES = 64u << 20;

const char* const NOT_A_STATE = "That file is not a ZUB64 save state.";
const char* const CUT_SHORT = "That save state is cut short.";
const char* const DAMAGED = "That save state is damaged.";
const char* const NEWER = "That save state was made by a newer version of ZUB64.";
const char* const OTHER_PROGRAM = "That save state belongs to another game.";

// The bytes must already exist in out, since nothing is resized here. Bits of value above the
// given width are dropped.
void Put(std::vector<uint8_t>& out, size_t at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; i++) {
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint64_t Get(const uint8_t* in, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; i++) {
        // Widened before the shift: a byte promoted to int could not be shifted by up to 56.
        value |= static_cast<uint64_t>(in[i]) << (8 * i);
    }
    return value;
}

uint32_t Crc32(const uint8_t* bytes, size_t size) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes its length in 32 bits.
    while (size > 0) {
        // The running CRC is handed on from chunk to chunk, so the result equals one pass: 2.5 GiB
        // goes as 1, 1 and 0.5 GiB.
        uInt chunk = size > (1u << 30) ? (1u << 30) : static_cast<uInt>(size);
        crc = crc32(crc, bytes, chunk);
        bytes += chunk;
        size -= chunk;
    }
    return static_cast<uint32_t>(crc);
}

// Appends source, compressed at the fastest level, to file: most of a machine is runs of zeros
// and repeats, which it finds too, and a quick save must not hold up the frame.
size_t AppendCompressed(std::vector<uint8_t>& file, const std::vector<uint8_t>& source) {
    size_t at = file.size();
    // The worst case is reserved first; compress2 takes that as its capacity and replaces it with
    // the length written, to which the file is then trimmed.
    uLongf compressedBytes = compressBound(static_cast<uLong>(source.size()));
    file.resize(at + compressedBytes);
    compress2(file.data() + at, &compressedBytes, source.data(), static_cast<uLong>(source.size()),
              Z_BEST_SPEED);
    file.resize(at + compressedBytes);
    return compressedBytes;
}

size_t HeaderBytes(uint32_t formatVersion) {
    return formatVersion == 1 ? FORMAT1_HEADER_BYTES : STATE_FILE_HEADER_BYTES;
}

uint64_t PictureBytes(const uint8_t* bytes, uint32_t formatVersion) {
    // In format 1 offset 56 already lies in the compressed records, so it must not be read as a
    // length.
    return formatVersion == 1 ? 0 : Get(bytes + 56, 4);
}

} // namespace

void StateFileEncode(uint64_t frame, int64_t timeMade, std::vector<uint8_t>& file,
                     const StatePicture* picture, uint64_t playSeconds) {
    std::vector<uint8_t> image;
    MachineStateSave(image);
    std::vector<uint8_t> records;
    MachineStateWriteFields(image, records);
    // The header is filled in last because its two compressed sizes are known only after
    // compression; bytes 60 to 63 stay zero.
    file.assign(STATE_FILE_HEADER_BYTES, 0);
    size_t compressedBytes = AppendCompressed(file, records);
    size_t pictureBytes = 0;
    // A picture that is empty, too large or has a pixel count other than width times height is
    // left out, and the state is written without it.
    if (picture != nullptr && picture->width > 0 && picture->height > 0 &&
        picture->width <= STATE_PICTURE_MOST_WIDTH &&
        picture->height <= STATE_PICTURE_MOST_HEIGHT &&
        picture->pixels.size() == static_cast<size_t>(picture->width) * picture->height) {
        std::vector<uint8_t> rgb;
        rgb.reserve(picture->pixels.size() * 3);
        for (uint32_t pixel : picture->pixels) {
            rgb.push_back(static_cast<uint8_t>(pixel >> 16));
            rgb.push_back(static_cast<uint8_t>(pixel >> 8));
            rgb.push_back(static_cast<uint8_t>(pixel));
        }
        size_t at = file.size();
        file.resize(at + PICTURE_HEAD_BYTES);
        Put(file, at, static_cast<uint64_t>(picture->width), 2);
        Put(file, at + 2, static_cast<uint64_t>(picture->height), 2);
        pictureBytes = PICTURE_HEAD_BYTES + AppendCompressed(file, rgb);
    }
    std::memcpy(file.data(), MAGIC, sizeof MAGIC);
    Put(file, 8, STATE_FILE_FORMAT_VERSION, 4);
    Put(file, 12, STATE_FILE_HEADER_BYTES, 4);
    Put(file, 16, MachineProgram.identity, 8);
    Put(file, 24, frame, 8);
    Put(file, 32, static_cast<uint64_t>(timeMade), 8);
    Put(file, 40, records.size(), 4);
    Put(file, 44, compressedBytes, 4);
    Put(file, 48, playSeconds, 8);
    Put(file, 56, pictureBytes, 4);
    // The CRC must come after the last header field is set, as it covers the header too.
    size_t crcAt = file.size();
    file.resize(crcAt + CRC_BYTES);
    Put(file, crcAt, Crc32(file.data(), crcAt), 4);
}

int StateFileReadInfo(const uint8_t* bytes, size_t size, StateFileInfo& info, std::string& error) {
    if (size < sizeof MAGIC || std::memcmp(bytes, MAGIC, sizeof MAGIC) != 0) {
        error = NOT_A_STATE;
        return 0;
    }
    // With at least 52 bytes present, the version and header length can be read whatever the
    // format.
    if (size < FORMAT1_HEADER_BYTES + CRC_BYTES) {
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
    if (info.formatVersion < 1 || Get(bytes + 12, 4) != HeaderBytes(info.formatVersion)) {
        error = DAMAGED;
        return 0;
    }
    size_t header = HeaderBytes(info.formatVersion);
    // Format 2 needs 68 bytes here, which also covers the picture length read next at offset 56.
    if (size < header + CRC_BYTES) {
        error = CUT_SHORT;
        return 0;
    }
    // Summed in 64 bits, so two 32-bit lengths cannot wrap. With 1000 bytes of records and 504 of
    // picture, format 2 expects 64 + 1000 + 504 + 4 = 1572: a file of 1571 is cut short, one of
    // 1573 damaged.
    uint64_t expected =
        header + Get(bytes + 44, 4) + PictureBytes(bytes, info.formatVersion) + CRC_BYTES;
    if (size < expected) {
        error = CUT_SHORT;
        return 0;
    }
    if (size > expected ||
        Crc32(bytes, size - CRC_BYTES) != static_cast<uint32_t>(Get(bytes + size - CRC_BYTES, 4))) {
        error = DAMAGED;
        return 0;
    }
    // Reached only once the CRC matches; on failure info holds at most the version.
    info.programIdentity = Get(bytes + 16, 8);
    info.frame = Get(bytes + 24, 8);
    info.timeMade = static_cast<int64_t>(Get(bytes + 32, 8));
    info.playSeconds = info.formatVersion == 1 ? 0 : Get(bytes + 48, 8);
    return 1;
}

int StateFileReadPicture(const uint8_t* bytes, size_t size, StatePicture& picture) {
    StateFileInfo info;
    std::string error;
    // Cleared first, so a failure leaves an empty picture and not the caller's earlier one.
    picture = StatePicture{};
    if (!StateFileReadInfo(bytes, size, info, error) || info.formatVersion == 1) {
        return 0;
    }
    uint64_t pictureBytes = Get(bytes + 56, 4);
    // Catches both 0, no picture, and a length whose subtraction of the head below would wrap.
    if (pictureBytes < PICTURE_HEAD_BYTES) {
        return 0;
    }
    const uint8_t* at = bytes + STATE_FILE_HEADER_BYTES + Get(bytes + 44, 4);
    int width = static_cast<int>(Get(at, 2));
    int height = static_cast<int>(Get(at + 2, 2));
    if (width < 1 || height < 1 || width > STATE_PICTURE_MOST_WIDTH ||
        height > STATE_PICTURE_MOST_HEIGHT) {
        return 0;
    }
    // The limits just checked keep this to 320 * 240 * 3 = 230400 bytes. A stream that unpacks to
    // more makes uncompress fail; one that unpacks to less is caught by comparing produced.
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    uLongf produced = static_cast<uLongf>(rgb.size());
    if (uncompress(rgb.data(), &produced, at + PICTURE_HEAD_BYTES,
                   static_cast<uLong>(pictureBytes - PICTURE_HEAD_BYTES)) != Z_OK ||
        produced != rgb.size()) {
        return 0;
    }
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < picture.pixels.size(); i++) {
        // The bytes 11 22 33 (hex) become 00112233h, undoing the split made when encoding.
        picture.pixels[i] = static_cast<uint32_t>(rgb[3 * i]) << 16 |
                            static_cast<uint32_t>(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    }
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
    // Format 1 has one fixed layout, so its size must match exactly; the size of format 2 depends
    // on its fields, so it has just a ceiling. Either test comes before the buffer is allocated.
    if (info.formatVersion == 1 ? recordsBytes != STATE_FORMAT1_RECORDS_BYTES
                                : recordsBytes > MOST_RECORDS_BYTES) {
        error = MACHINE_STATE_OTHER_VERSION;
        return 0;
    }
    std::vector<uint8_t> records(static_cast<size_t>(recordsBytes));
    uLongf produced = static_cast<uLongf>(recordsBytes);
    if (uncompress(records.data(), &produced, bytes + HeaderBytes(info.formatVersion),
                   static_cast<uLong>(compressed)) != Z_OK ||
        produced != recordsBytes) {
        error = DAMAGED;
        return 0;
    }
    if (info.formatVersion == 1) {
        std::vector<uint8_t> fields;
        if (!StateFormat1Fields(records, fields, error)) {
            return 0;
        }
        // From here on records holds fields whichever format was read.
        records.swap(fields);
    }
    std::vector<uint8_t> image;
    if (!MachineStateReadFields(records.data(), records.size(), image, error)) {
        return 0;
    }
    return MachineStatePrepare(std::move(image), prepared, error);
}
