#include "dos/host_files.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

int SameIgnoringCase(const std::string& a, const char* b) {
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

// Host paths are UTF-8 strings.
std::filesystem::path Utf8Path(const char* text) {
    return std::filesystem::path(reinterpret_cast<const char8_t*>(text));
}

std::string Utf8Name(const std::filesystem::path& path) {
    std::u8string name = path.filename().u8string();
    return std::string(name.begin(), name.end());
}

int FormatPath(const char* folder, const char* name, char* path, size_t pathSize) {
    if (folder[0] == '\0') {
        return 0;
    }
    int length = std::snprintf(path, pathSize, "%s/%s", folder, name);
    return length >= 0 && static_cast<size_t>(length) < pathSize;
}

int IsRegularFile(const char* path) {
    std::error_code error;
    return std::filesystem::is_regular_file(Utf8Path(path), error) ? 1 : 0;
}

// The regular file in folder whose name equals baseName ignoring case, first in name order.
std::string FindIgnoringCase(const char* folder, const char* baseName) {
    std::error_code error;
    std::filesystem::directory_iterator it(Utf8Path(folder), error);
    std::string best;
    if (error) {
        return best;
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) {
            break;
        }
        std::string name = Utf8Name(it->path());
        if (!SameIgnoringCase(name, baseName)) {
            continue;
        }
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) {
            continue;
        }
        if (best.empty() || name < best) {
            best = name;
        }
    }
    return best;
}

} // namespace

const char* DosBaseName(const char* name) {
    const char* base = name;
    for (const char* p = name; *p != '\0'; p++) {
        if (*p == '/' || *p == '\\' || *p == ':') {
            base = p + 1;
        }
    }
    return base;
}

int HostFileNameSafe(const char* baseName) {
    size_t length = std::strlen(baseName);
    if (length == 0) {
        return 0;
    }
    if (std::strspn(baseName, ".") == length) {
        return 0;
    }
    for (size_t i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(baseName[i]);
        if (c < 0x20 || c == 0x7F || std::strchr("<>:\"/\\|?*", c) != nullptr) {
            return 0;
        }
    }
    // Device names open the device, not a file, on some hosts, extension or not.
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL"};
    size_t stem = std::strcspn(baseName, ".");
    char upper[5] = {};
    if (stem == 3 || stem == 4) {
        for (size_t i = 0; i < stem; i++) {
            upper[i] = AsciiUpper(baseName[i]);
        }
        for (const char* device : devices) {
            if (std::strcmp(upper, device) == 0) {
                return 0;
            }
        }
        if (stem == 4 &&
            (std::strncmp(upper, "COM", 3) == 0 || std::strncmp(upper, "LPT", 3) == 0) &&
            upper[3] >= '0' && upper[3] <= '9') {
            return 0;
        }
    }
    return 1;
}

int HostFileFind(const char* folder, const char* baseName, char* path, size_t pathSize) {
    if (!FormatPath(folder, baseName, path, pathSize)) {
        return 0;
    }
    if (IsRegularFile(path)) {
        return 1;
    }
    std::string found = FindIgnoringCase(folder, baseName);
    if (found.empty()) {
        return 0;
    }
    return FormatPath(folder, found.c_str(), path, pathSize);
}

int HostFileCreatePath(const char* folder, const char* baseName, char* path, size_t pathSize) {
    if (HostFileFind(folder, baseName, path, pathSize)) {
        return 1;
    }
    return FormatPath(folder, baseName, path, pathSize);
}
