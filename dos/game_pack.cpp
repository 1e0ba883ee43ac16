// The GamePack's reader, which the machine opens packs with, and its writer, which zubpack and
// the tests build them with.
#include "dos/game_pack.h"

#include <cstring>

// Turns a block of pack bytes into a directory of names and pointers, looks files up in it, and
// builds such blocks from a list of inputs. GamePackOpen fills the one shared directory, which
// GamePackFind and GamePackPresent then read, so both report nothing until an open succeeds. The
// directory points into the caller's bytes and copies only the names. GamePackBuild never touches
// it; its output becomes visible to lookups only when passed to GamePackOpen.
GamePackDirectory GamePack;

namespace {

// The casts come before the shifts because a byte of 80h or more shifted by 24 would not fit a
// signed int. Bytes 02 01 00 00 give 258.
uint32_t ReadLong(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// Does not grow out: the four bytes from at must already exist.
void PutLong(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Names match ignoring case in ASCII only, whatever the host's locale.
char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string AsciiUpperText(const std::string& text) {
    std::string result = text;
    for (char& c : result) {
        c = AsciiUpper(c);
    }
    return result;
}

} // namespace

int GamePackOpen(const uint8_t* bytes, uint64_t length) {
    // The count stays 0 until every entry has passed, so a rejected pack also closes the previous
    // one and entries already copied stay out of reach.
    GamePack.count = 0;
    if (bytes == nullptr || length < GAME_PACK_HEADER_BYTES) {
        return 0;
    }
    if (std::memcmp(bytes, GAME_PACK_MAGIC, 4) != 0) {
        return 0;
    }
    uint32_t count = ReadLong(bytes + 4);
    // The first test keeps the loop inside the fixed entries array, the second keeps its reads
    // inside the pack.
    if (count > GAME_PACK_MAX_ENTRIES ||
        GAME_PACK_HEADER_BYTES + uint64_t{GAME_PACK_ENTRY_BYTES} * count > length) {
        return 0;
    }
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t* entry = bytes + GAME_PACK_HEADER_BYTES + GAME_PACK_ENTRY_BYTES * i;
        uint64_t offset = ReadLong(entry + 16);
        uint64_t size = ReadLong(entry + 20);
        // Testing offset first keeps length - offset from wrapping. With a length of 100 and an
        // offset of 90, size 10 passes and 11 fails; an empty entry may sit exactly at the end.
        if (offset > length || size > length - offset) {
            return 0;
        }
        GamePackEntry& accepted = GamePack.entries[i];
        std::memcpy(accepted.name, entry, GAME_PACK_NAME_CHARS);
        accepted.name[GAME_PACK_NAME_CHARS] = '\0';
        accepted.data = bytes + offset;
        accepted.size = size;
    }
    GamePack.count = count;
    return 1;
}

// When names repeat, the first entry in directory order wins. The outputs are written only on a
// match, and either may be null.
int GamePackFind(const char* name, const uint8_t** data, uint64_t* size) {
    if (name == nullptr) {
        return 0;
    }
    const char* base = name;
    for (const char* p = name; *p != '\0'; p++) {
        if (*p == '/' || *p == ':' || *p == '\\') {
            base = p + 1;
        }
    }
    // An empty base name ("", "C:\GAME\") names no file, even in a pack that has an entry
    // without a name.
    size_t baseLength = std::strlen(base);
    if (baseLength == 0) {
        return 0;
    }
    for (uint32_t i = 0; i < GamePack.count; i++) {
        const GamePackEntry& entry = GamePack.entries[i];
        if (std::strlen(entry.name) != baseLength) {
            continue;
        }
        size_t k = 0;
        while (k < baseLength && AsciiUpper(entry.name[k]) == AsciiUpper(base[k])) {
            k++;
        }
        if (k == baseLength) {
            if (data != nullptr) {
                *data = entry.data;
            }
            if (size != nullptr) {
                *size = entry.size;
            }
            return 1;
        }
    }
    return 0;
}

// An accepted pack with no entries counts as absent, although GamePackOpen returned 1 for it.
int GamePackPresent() {
    return GamePack.count >= 1 ? 1 : 0;
}

// A path ending in a separator gives an empty name, and a long name is not shortened;
// GamePackBuild refuses both.
std::string PackEntryName(const std::string& path) {
    size_t cut = path.find_last_of("/\\:");
    std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
    return AsciiUpperText(base);
}

int GamePackBuild(const std::vector<PackInput>& inputs, std::vector<uint8_t>& out,
                  std::string& error) {
    // All checks run before anything is written, so a failure leaves out empty.
    out.clear();
    if (inputs.size() > GAME_PACK_MAX_ENTRIES) {
        error = "too many files: " + std::to_string(inputs.size()) + " (a pack holds at most " +
                std::to_string(GAME_PACK_MAX_ENTRIES) + ")";
        return 0;
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string& name = inputs[i].name;
        if (name.empty()) {
            error = "file " + std::to_string(i + 1) + " has an empty name";
            return 0;
        }
        if (name.size() > GAME_PACK_NAME_CHARS) {
            error = "name too long: " + name + " (at most " + std::to_string(GAME_PACK_NAME_CHARS) +
                    " characters)";
            return 0;
        }
        if (name.find('\0') != std::string::npos) {
            error = "name holds a NUL character: file " + std::to_string(i + 1);
            return 0;
        }
        for (size_t j = 0; j < i; ++j) {
            if (AsciiUpperText(inputs[j].name) == AsciiUpperText(name)) {
                error = "duplicate name: " + name;
                return 0;
            }
        }
    }

    uint64_t total = GAME_PACK_HEADER_BYTES + GAME_PACK_ENTRY_BYTES * inputs.size();
    for (const PackInput& input : inputs) {
        total += input.data.size();
    }
    // This limit also makes the 32-bit casts of offsets and sizes below lossless.
    if (total > UINT32_MAX) {
        error = "pack too large: " + std::to_string(total) + " bytes (at most 4 GB)";
        return 0;
    }

    // The zero fill supplies the NUL padding after each name.
    out.assign(static_cast<size_t>(total), 0);
    for (size_t i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(GAME_PACK_MAGIC[i]);
    }
    PutLong(out, 4, static_cast<uint32_t>(inputs.size()));
    // Data starts right after the directory: two files of 10 and 5 bytes land at 56 and 66, in a
    // pack of 71 bytes.
    size_t dataAt = GAME_PACK_HEADER_BYTES + GAME_PACK_ENTRY_BYTES * inputs.size();
    for (size_t i = 0; i < inputs.size(); ++i) {
        size_t entry = GAME_PACK_HEADER_BYTES + GAME_PACK_ENTRY_BYTES * i;
        const PackInput& input = inputs[i];
        for (size_t c = 0; c < input.name.size(); ++c) {
            out[entry + c] = static_cast<uint8_t>(input.name[c]);
        }
        PutLong(out, entry + 16, static_cast<uint32_t>(dataAt));
        PutLong(out, entry + 20, static_cast<uint32_t>(input.data.size()));
        for (size_t b = 0; b < input.data.size(); ++b) {
            out[dataAt + b] = input.data[b];
        }
        dataAt += input.data.size();
    }
    return 1;
}
