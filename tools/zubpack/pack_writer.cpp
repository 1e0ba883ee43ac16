/*
 * Checks a list of named byte buffers, then lays them out as one pack image in memory. All checks
 * come before the output is sized, so a rejected list leaves it empty. The total worked out
 * beforehand fixes the buffer's size, and later writes go by index without growing it.
 */
#include "pack_writer.h"

#include <cctype>

namespace {

constexpr size_t HEADER_BYTES = 8;
constexpr size_t ENTRY_BYTES = 24;

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    // The lowest byte goes first on any host: 0x0118 becomes 18 01 00 00. The four bytes must
    // already exist in out.
    for (int i = 0; i < 4; ++i) {
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

std::string Upper(const std::string& text) {
    std::string result = text;
    for (char& c : result) {
        // toupper is undefined for negative values other than EOF, hence the cast to unsigned
        // char.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return result;
}

} // namespace

std::string PackEntryName(const std::string& path) {
    // A path ending in a separator gives an empty name, which GamePackBuild rejects.
    size_t cut = path.find_last_of("/\\:");
    std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
    return Upper(base);
}

int GamePackBuild(const std::vector<PackInput>& inputs, std::vector<uint8_t>& out,
                  std::string& error) {
    out.clear();
    if (inputs.size() > PACK_MAX_ENTRIES) {
        error = "too many files: " + std::to_string(inputs.size()) + " (a pack holds at most " +
                std::to_string(PACK_MAX_ENTRIES) + ")";
        return 0;
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string& name = inputs[i].name;
        if (name.empty()) {
            error = "file " + std::to_string(i + 1) + " has an empty name";
            return 0;
        }
        if (name.size() > PACK_NAME_CHARS) {
            error = "name too long: " + name + " (at most " + std::to_string(PACK_NAME_CHARS) +
                    " characters)";
            return 0;
        }
        // Names are NUL-padded in the directory, so an embedded NUL would look like the name's
        // end.
        if (name.find('\0') != std::string::npos) {
            error = "name holds a NUL character: file " + std::to_string(i + 1);
            return 0;
        }
        for (size_t j = 0; j < i; ++j) {
            if (Upper(inputs[j].name) == Upper(name)) {
                error = "duplicate name: " + name;
                return 0;
            }
        }
    }

    uint64_t total = HEADER_BYTES + ENTRY_BYTES * inputs.size();
    for (const PackInput& input : inputs) {
        total += input.data.size();
    }
    // This bound also keeps the 32-bit casts of offsets and sizes below lossless.
    if (total > UINT32_MAX) {
        error = "pack too large: " + std::to_string(total) + " bytes (at most 4 GB)";
        return 0;
    }

    // The zero fill supplies the name padding.
    out.assign(static_cast<size_t>(total), 0);
    out[0] = 'P';
    out[1] = '2';
    out[2] = 'P';
    out[3] = 'K';
    PutU32(out, 4, static_cast<uint32_t>(inputs.size()));
    size_t dataAt = HEADER_BYTES + ENTRY_BYTES * inputs.size();
    for (size_t i = 0; i < inputs.size(); ++i) {
        size_t entry = HEADER_BYTES + ENTRY_BYTES * i;
        const PackInput& input = inputs[i];
        for (size_t c = 0; c < input.name.size(); ++c) {
            out[entry + c] = static_cast<uint8_t>(input.name[c]);
        }
        // With two files, the first of 10 bytes, the data offsets are 8 + 48 = 56 and 66.
        PutU32(out, entry + 16, static_cast<uint32_t>(dataAt));
        PutU32(out, entry + 20, static_cast<uint32_t>(input.data.size()));
        for (size_t b = 0; b < input.data.size(); ++b) {
            out[dataAt + b] = input.data[b];
        }
        dataAt += input.data.size();
    }
    return 1;
}
