// The disk image reader's file access with the standard library, for the runner and the tests.
#include "runner/adf_files_portable.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

namespace {

// Only A-Z are folded, so GAME.ADF and game.adf both pass. The length test comes first because
// size() - 4 would wrap around for a shorter name.
bool IsAdfName(const std::u16string& name) {
    if (name.size() < 4) {
        return false;
    }
    std::u16string ext = name.substr(name.size() - 4);
    for (char16_t& c : ext) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return ext == u".adf";
}

struct PortableFileSystem final : AdfFileSystem {
    // Returns 1 only after a complete read; on each failure it returns 0 with bytes and size left
    // as they were.
    int ReadWholeFile(const std::u16string& path, uint64_t maxBytes,
                      std::unique_ptr<uint8_t[]>& bytes, uint64_t& size) override {
        std::error_code error;
        std::filesystem::path file(path);
        if (!std::filesystem::is_regular_file(file, error)) {
            return 0;
        }
        uint64_t length = std::filesystem::file_size(file, error);
        // Checked before allocating, so maxBytes also bounds the buffer; a file of exactly
        // maxBytes is accepted.
        if (error || length > maxBytes) {
            return 0;
        }
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            return 0;
        }
        // An empty file still gets a one-byte buffer, so success with size 0 comes with a non-null
        // pointer. With nothrow, a failed allocation gives null instead of an exception.
        std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[length ? length : 1]);
        if (!buffer) {
            return 0;
        }
        in.read(reinterpret_cast<char*>(buffer.get()), static_cast<std::streamsize>(length));
        // Catches a read error, or a file that became shorter after its size was taken.
        if (static_cast<uint64_t>(in.gcount()) != length) {
            return 0;
        }
        bytes = std::move(buffer);
        size = length;
        return 1;
    }

    // Sorted by name, as the Windows file system lists a folder.
    std::vector<std::u16string> ListAdfFiles(const std::u16string& folder) override {
        std::vector<std::u16string> names;
        std::error_code error;
        std::filesystem::directory_iterator it(std::filesystem::path(folder), error);
        // A folder that cannot be opened sets error and gives an empty list; an error while
        // stepping ends the listing with the names found so far.
        for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
            std::u16string name = it->path().filename().u16string();
            if (IsAdfName(name) && !it->is_directory(error)) {
                names.push_back(name);
            }
        }
        // directory_iterator promises no order, so sorting keeps the result the same from run to
        // run.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::u16string JoinPath(const std::u16string& folder, const std::u16string& name) override {
        return (std::filesystem::path(folder) / std::filesystem::path(name)).u16string();
    }
};

PortableFileSystem portable;

} // namespace

// Each call returns the same static object, so the caller does not own it.
AdfFileSystem& AdfPortableFileSystem() {
    return portable;
}
