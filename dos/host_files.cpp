#include "dos/host_files.h"

#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Added to a copy's name while it is being made, beside where it will end up. A DOS program
// names its files in 8.3, so none of its names ends like this.
const char* const PARTIAL_COPY_SUFFIX = ".zub64-partial";

// Paths cross this file as UTF-8 bytes; std::filesystem keeps them in the host's own form. The
// conversion throws on a host whose form is UTF-16 when the bytes are not UTF-8 (or the name
// not UTF-16), so it is caught here and such a name simply names no file.
int PathFromUtf8(const std::string& utf8, fs::path* path) {
    try {
        *path = fs::path(std::u8string(utf8.begin(), utf8.end()));
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

int Utf8FromPath(const fs::path& path, std::string* utf8) {
    try {
        std::u8string u8 = path.u8string();
        utf8->assign(u8.begin(), u8.end());
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

int SameNameIgnoringCase(const std::string& a, const char* b) {
    size_t length = std::strlen(b);
    if (a.size() != length) {
        return 0;
    }
    for (size_t i = 0; i < length; i++) {
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) {
            return 0;
        }
    }
    return 1;
}

int IsRegularFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error) ? 1 : 0;
}

int IsRegularFile(const std::string& utf8) {
    fs::path path;
    return PathFromUtf8(utf8, &path) && IsRegularFile(path);
}

} // namespace

int IsPlainBaseName(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        return 0;
    }
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
        return 0;
    }
    for (const char* p = name; *p != '\0'; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') {
            return 0;
        }
    }
    return 1;
}

int FindFolderFile(const char* folder, const char* name, std::string* path) {
    // An empty folder is no folder: "/" + name would be the root of the file system.
    if (folder == nullptr || folder[0] == '\0' || !IsPlainBaseName(name)) {
        return 0;
    }
    std::string exact = std::string(folder) + "/" + name;
    if (IsRegularFile(exact)) {
        if (path != nullptr) {
            *path = exact;
        }
        return 1;
    }

    // Directory order is the file system's own; take the smallest match so that the same
    // folder always gives the same file.
    std::string best;
    fs::path folderPath;
    if (!PathFromUtf8(folder, &folderPath)) {
        return 0;
    }
    std::error_code error;
    fs::directory_iterator it(folderPath, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::string entryName;
        if (!Utf8FromPath(it->path().filename(), &entryName) ||
            !SameNameIgnoringCase(entryName, name) || !IsRegularFile(it->path())) {
            continue;
        }
        if (best.empty() || entryName < best) {
            best = entryName;
        }
    }
    if (best.empty()) {
        return 0;
    }
    if (path != nullptr) {
        *path = std::string(folder) + "/" + best;
    }
    return 1;
}

std::FILE* OpenHostFile(const std::string& path, const char* mode) {
#ifdef _WIN32
    fs::path hostPath;
    if (!PathFromUtf8(path, &hostPath)) {
        return nullptr;
    }
    std::wstring wideMode(mode, mode + std::strlen(mode));
    return _wfopen(hostPath.c_str(), wideMode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

const char* DosBaseName(const char* name) {
    const char* base = name;
    for (const char* p = name; *p != '\0'; p++) {
        if (*p == '/' || *p == '\\' || *p == ':') {
            base = p + 1;
        }
    }
    return base;
}

int HostFileNameSafe(const char* name) {
    if (!IsPlainBaseName(name)) {
        return 0;
    }
    size_t length = std::strlen(name);
    if (std::strspn(name, ".") == length || std::strpbrk(name, "<>\"|?*") != nullptr) {
        return 0;
    }
    // Bytes 80h-FFh mean letters of the DOS code page, which one host would take as UTF-8,
    // another not at all: such a name means the same file nowhere.
    for (const char* p = name; *p != '\0'; p++) {
        if (static_cast<unsigned char>(*p) >= 0x80) {
            return 0;
        }
    }
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL"};
    size_t stem = std::strcspn(name, ".");
    if (stem != 3 && stem != 4) {
        return 1;
    }
    char upper[5] = {};
    for (size_t i = 0; i < stem; i++) {
        upper[i] = AsciiUpper(name[i]);
    }
    for (const char* device : devices) {
        if (std::strcmp(upper, device) == 0) {
            return 0;
        }
    }
    int numbered = std::strncmp(upper, "COM", 3) == 0 || std::strncmp(upper, "LPT", 3) == 0;
    return !(stem == 4 && numbered && upper[3] >= '0' && upper[3] <= '9');
}

int RemoveHostFile(const std::string& path) {
    fs::path hostPath;
    std::error_code error;
    return PathFromUtf8(path, &hostPath) && fs::remove(hostPath, error) && !error ? 1 : 0;
}

int HostFileSize(const std::string& path, uint64_t* size) {
    fs::path hostPath;
    if (!PathFromUtf8(path, &hostPath)) {
        return 0;
    }
    std::error_code error;
    uintmax_t bytes = fs::file_size(hostPath, error);
    if (error) {
        return 0;
    }
    *size = static_cast<uint64_t>(bytes);
    return 1;
}

int CopyHostFile(const std::string& from, const std::string& to) {
    fs::path fromPath;
    fs::path toPath;
    fs::path partialPath;
    const std::string partial = to + PARTIAL_COPY_SUFFIX;
    if (!PathFromUtf8(from, &fromPath) || !PathFromUtf8(to, &toPath) ||
        !PathFromUtf8(partial, &partialPath)) {
        return 0;
    }
    // Byte by byte rather than a file-system copy: the copy is the game's to change, so it
    // must not take over the read-only permissions of an installed game's files.
    std::FILE* in = OpenHostFile(from, "rb");
    if (in == nullptr) {
        return 0;
    }
    std::FILE* out = OpenHostFile(partial, "wb");
    int ok = out != nullptr;
    char buffer[16384];
    while (ok) {
        size_t count = std::fread(buffer, 1, sizeof buffer, in);
        if (count > 0 && std::fwrite(buffer, 1, count, out) != count) {
            ok = 0;
        }
        if (count < sizeof buffer) {
            ok = ok && !std::ferror(in);
            break;
        }
    }
    std::fclose(in);
    if (out != nullptr) {
        ok = std::fclose(out) == 0 && ok;
    }
    // A half-made copy would hide the game folder's file from then on: it only gets its name
    // once it is whole.
    std::error_code error;
    if (ok) {
        fs::rename(partialPath, toPath, error);
        ok = !error;
    }
    if (!ok) {
        fs::remove(partialPath, error);
    }
    return ok;
}
