#include "dos/host_files.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

const char* const STAGED_SUFFIX = ".zub64-save";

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

// Reads the decimal number that fills [begin, end); 0 when it is not one or is too large.
int ReadDecimal(const char* begin, const char* end, unsigned long* value) {
    if (begin == end || end - begin > 10) {
        return 0;
    }
    unsigned long long number = 0;
    for (const char* p = begin; p != end; p++) {
        if (*p < '0' || *p > '9') {
            return 0;
        }
        number = number * 10 + static_cast<unsigned>(*p - '0');
    }
    if (number > ULONG_MAX) {
        return 0;
    }
    *value = static_cast<unsigned long>(number);
    return 1;
}

// Non-zero when no process of that id runs.
int ProcessGone(unsigned long processId) {
#ifdef _WIN32
    // Without a way to ask, every other process counts as gone: a file that a running program
    // still holds open cannot be removed on this host, so its file stays.
    (void)processId;
    return 1;
#else
    // 0 and ids beyond a pid_t name no single process (kill would reach a whole group).
    if (processId == 0 || processId > static_cast<unsigned long>(INT_MAX)) {
        return 1;
    }
    return kill(static_cast<pid_t>(processId), 0) != 0 && errno == ESRCH;
#endif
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
    if (std::strspn(name, ".") == length || std::strpbrk(name, "<>\"|?*") != nullptr ||
        IsStagedFileName(name, nullptr)) {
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

int AppendHostFile(const std::string& from, std::FILE* to) {
    std::FILE* in = OpenHostFile(from, "rb");
    if (in == nullptr) {
        return 0;
    }
    int ok = 1;
    char buffer[16384];
    while (ok) {
        size_t count = std::fread(buffer, 1, sizeof buffer, in);
        if (count > 0 && std::fwrite(buffer, 1, count, to) != count) {
            ok = 0;
        }
        if (count < sizeof buffer) {
            ok = ok && !std::ferror(in);
            break;
        }
    }
    std::fclose(in);
    return ok && std::fflush(to) == 0;
}

int FlushHostFileToDisk(std::FILE* file) {
    if (std::fflush(file) != 0) {
        return 0;
    }
#ifdef _WIN32
    // The C runtime's commit is FlushFileBuffers on the stream's handle.
    return _commit(_fileno(file)) == 0;
#else
    return fsync(fileno(file)) == 0;
#endif
}

int ReplaceHostFile(const std::string& from, const std::string& to) {
    fs::path fromPath;
    fs::path toPath;
    if (!PathFromUtf8(from, &fromPath) || !PathFromUtf8(to, &toPath)) {
        return 0;
    }
    // A rename within one folder: POSIX replaces the target in one step, and the C++ library
    // on Windows moves with MOVEFILE_REPLACE_EXISTING (a plain rename there would refuse an
    // existing target).
    std::error_code error;
    fs::rename(fromPath, toPath, error);
    return !error;
}

std::string StagedFileName(const char* target, unsigned long processId, unsigned serial) {
    return std::string(".") + target + "." + std::to_string(processId) + "-" +
           std::to_string(serial) + STAGED_SUFFIX;
}

int IsStagedFileName(const char* name, unsigned long* processId) {
    size_t length = std::strlen(name);
    size_t suffix = std::strlen(STAGED_SUFFIX);
    if (length <= suffix + 1 || name[0] != '.' ||
        std::strcmp(name + length - suffix, STAGED_SUFFIX) != 0) {
        return 0;
    }
    const char* end = name + length - suffix;
    const char* dash = end;
    while (dash > name && *dash != '-') {
        dash--;
    }
    const char* dot = dash;
    while (dot > name && *dot != '.') {
        dot--;
    }
    unsigned long id = 0;
    unsigned long serial = 0;
    // The target between the two dots is never empty.
    if (dash == name || dot <= name + 1 || !ReadDecimal(dot + 1, dash, &id) ||
        !ReadDecimal(dash + 1, end, &serial)) {
        return 0;
    }
    if (processId != nullptr) {
        *processId = id;
    }
    return 1;
}

void RemoveLeftoverStagedFiles(const char* folder, int ownToo) {
    fs::path folderPath;
    if (folder == nullptr || folder[0] == '\0' || !PathFromUtf8(folder, &folderPath)) {
        return;
    }
    const unsigned long self = HostProcessId();
    std::error_code error;
    fs::directory_iterator it(folderPath, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::string entryName;
        unsigned long maker = 0;
        if (!Utf8FromPath(it->path().filename(), &entryName) ||
            !IsStagedFileName(entryName.c_str(), &maker) || !IsRegularFile(it->path())) {
            continue;
        }
        if (maker == self ? ownToo : ProcessGone(maker)) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

unsigned long HostProcessId() {
#ifdef _WIN32
    return static_cast<unsigned long>(_getpid());
#else
    return static_cast<unsigned long>(getpid());
#endif
}

void CrashHostProcess() {
#ifdef SIGKILL
    std::raise(SIGKILL);
#endif
    std::_Exit(137);
}
