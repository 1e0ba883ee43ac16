#include "dos/host_files.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Paths cross this file as UTF-8 bytes; std::filesystem keeps them in the host's own form.
fs::path PathFromUtf8(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8FromPath(const fs::path& path) {
    std::u8string u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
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
    if (folder == nullptr || !IsPlainBaseName(name)) {
        return 0;
    }
    std::string exact = std::string(folder) + "/" + name;
    if (IsRegularFile(PathFromUtf8(exact))) {
        if (path != nullptr) {
            *path = exact;
        }
        return 1;
    }

    // Directory order is the file system's own; take the smallest match so that the same
    // folder always gives the same file.
    std::string best;
    std::error_code error;
    fs::directory_iterator it(PathFromUtf8(folder), error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::string entryName = Utf8FromPath(it->path().filename());
        if (!SameNameIgnoringCase(entryName, name) || !IsRegularFile(it->path())) {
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
    std::wstring wideMode(mode, mode + std::strlen(mode));
    return _wfopen(PathFromUtf8(path).c_str(), wideMode.c_str());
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
    std::error_code error;
    return fs::remove(PathFromUtf8(path), error) && !error ? 1 : 0;
}
