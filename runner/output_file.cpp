#include "runner/output_file.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Links followed before a target counts as a loop.
constexpr int LINK_HOPS_MAX = 40;
// Between a target's name and the number of the process that writes its new file.
constexpr char PARTIAL_MARK[] = ".zubrun-";
// Digits of the largest process number the pattern takes.
constexpr size_t PROCESS_DIGITS_MAX = 10;

// Keeps the first failure only, since later ones, such as a failed close after a full disk, would
// hide the cause.
void SetError(OutputFile& out, const std::string& text) {
    if (out.error.empty()) {
        out.error = text;
    }
}

// The write, patch and commit steps clear errno first, so 0 here means a short count for which the
// C library gave no reason.
std::string ErrnoText(int error) {
    return error != 0 ? std::strerror(error) : "the write was cut short";
}

// The path the target leads to through its symbolic links: the file to replace, or where a new
// one goes. 0 with a message when it is something else or cannot be reached.
int FollowTarget(const std::string& target, std::string* finalPath, std::string& error) {
    try {
        fs::path path(target);
        for (int hop = 0; hop < LINK_HOPS_MAX; hop++) {
            std::error_code code;
            fs::file_status status = fs::symlink_status(path, code);
            if (status.type() == fs::file_type::not_found) {
                *finalPath = path.string();
                return 1;
            }
            if (code) {
                error = target + ": " + code.message();
                return 0;
            }
            if (status.type() == fs::file_type::regular) {
                *finalPath = path.string();
                return 1;
            }
            if (status.type() == fs::file_type::directory) {
                error = target + " is a folder";
                return 0;
            }
            if (status.type() != fs::file_type::symlink) {
                error = target + " is not a regular file";
                return 0;
            }
            fs::path link = fs::read_symlink(path, code);
            if (code) {
                error = target + ": " + code.message();
                return 0;
            }
            path = link.is_absolute() ? link : path.parent_path() / link;
        }
        error = target + ": too many levels of symbolic links";
        return 0;
    } catch (const std::exception& e) {
        error = target + ": " + e.what();
        return 0;
    }
}

// The folder a new file at path goes into must be there and take new files.
int FolderTakesFiles(const std::string& path, std::string& error) {
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    std::error_code code;
    fs::file_status status = fs::status(folder, code);
    if (status.type() == fs::file_type::not_found) {
        error = "there is no folder " + folder.string();
        return 0;
    }
    if (code) {
        error = folder.string() + ": " + code.message();
        return 0;
    }
    if (status.type() != fs::file_type::directory) {
        error = folder.string() + " is not a folder";
        return 0;
    }
#ifndef _WIN32
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        error = "the folder " + folder.string() + " cannot be written: " + std::strerror(errno);
        return 0;
    }
#endif
    return 1;
}

uint64_t OwnProcessNumber() {
#ifdef _WIN32
    return static_cast<uint64_t>(_getpid());
#else
    return static_cast<uint64_t>(getpid());
#endif
}

// Whether name is that of a new file beside the target that `prefix` names (its file name and
// the mark), with the number of the process that wrote it in *process.
int IsPartialName(const std::string& name, const std::string& prefix, uint64_t* process) {
    if (name.size() <= prefix.size() || name.size() > prefix.size() + PROCESS_DIGITS_MAX ||
        name.compare(0, prefix.size(), prefix) != 0) {
        return 0;
    }
    uint64_t number = 0;
    for (size_t i = prefix.size(); i < name.size(); i++) {
        if (name[i] < '0' || name[i] > '9') {
            return 0;
        }
        number = number * 10 + static_cast<uint64_t>(name[i] - '0');
    }
    *process = number;
    return 1;
}

#ifndef _WIN32
// Whether a process of that number runs on this machine (another user's counts).
int ProcessRuns(uint64_t number) {
    if (number == 0 || number > static_cast<uint64_t>(INT_MAX)) {
        return 0;
    }
    return kill(static_cast<pid_t>(number), 0) == 0 || errno == EPERM;
}

// Removes a regular file that no process holds the lock of. A file system without locks holds
// none.
void RemoveUnlessLocked(const fs::path& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    struct stat node {};
    if (fstat(fd, &node) == 0 && S_ISREG(node.st_mode) &&
        (flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK)) {
        unlink(path.c_str());
    }
    close(fd);
}
#endif

// Removes the new files that runs which have ended left beside finalPath: of the pattern, of
// a process that no longer runs (or of this one, when an earlier process of the same number
// left it), and locked by nobody, so that neither a run going on here nor one on another
// machine or in another container loses its file. A number reused by a process that runs
// keeps its file; it never stands in the way, as every process writes under its own number.
// Windows has no such check of processes here: nothing is removed there.
void RemoveLeftPartials(const std::string& finalPath) {
#ifndef _WIN32
    fs::path target(finalPath);
    fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const std::string prefix = target.filename().string() + PARTIAL_MARK;
    const uint64_t own = OwnProcessNumber();
    std::vector<fs::path> left;
    std::error_code code;
    fs::directory_iterator it(folder, code);
    for (; !code && it != fs::directory_iterator(); it.increment(code)) {
        uint64_t process = 0;
        if (IsPartialName(it->path().filename().string(), prefix, &process) &&
            (process == own || !ProcessRuns(process))) {
            left.push_back(it->path());
        }
    }
    for (const fs::path& path : left) {
        RemoveUnlessLocked(path);
    }
#else
    (void)finalPath;
#endif
}

} // namespace

int OutputTargetUsable(const std::string& target, std::string& error) {
    std::string finalPath;
    if (target.empty()) {
        error = "an empty file name";
        return 0;
    }
    return FollowTarget(target, &finalPath, error) && FolderTakesFiles(finalPath, error);
}

int OutputTargetsSame(const std::string& a, const std::string& b) {
    std::string finalA, finalB, error;
    if (!FollowTarget(a, &finalA, error) || !FollowTarget(b, &finalB, error)) {
        return 0;
    }
    // The folders on the way may be links too; a path that cannot be resolved is compared as
    // it stands.
    auto resolved = [](const std::string& path) {
        std::error_code code;
        fs::path full = fs::weakly_canonical(fs::absolute(fs::path(path), code), code);
        return code ? fs::path(path).lexically_normal() : full;
    };
    fs::path pathA = resolved(finalA);
    fs::path pathB = resolved(finalB);
    if (pathA == pathB) {
        return 1;
    }
    std::error_code code;
    return fs::exists(pathA, code) && fs::exists(pathB, code) && fs::equivalent(pathA, pathB, code);
}

int OutputFileBegin(OutputFile& out, const std::string& target) {
    out = OutputFile{};
    out.target = target;
    std::string error;
    if (!OutputTargetUsable(target, error) || !FollowTarget(target, &out.finalPath, error)) {
        out.error = error;
        return 0;
    }
    RemoveLeftPartials(out.finalPath);
    std::string partial = out.finalPath + PARTIAL_MARK + std::to_string(OwnProcessNumber());
    // "x": a new file or nothing, never one that is already there.
    out.stream = std::fopen(partial.c_str(), "wbx");
    if (out.stream == nullptr) {
        out.error = "cannot create " + partial + ": " + ErrnoText(errno);
        return 0;
    }
    out.partialPath = partial;
    std::setvbuf(out.stream, nullptr, _IONBF, 0);
#ifndef _WIN32
    // Held until the file is closed, to tell other runs that it is in use. Without it (a file
    // system without locks) the process number in the name still does.
    flock(fileno(out.stream), LOCK_EX | LOCK_NB);
#endif
    return 1;
}

int OutputFileWrite(OutputFile& out, const void* bytes, size_t count) {
    if (out.stream == nullptr || !out.error.empty()) {
        return 0;
    }
    errno = 0;
    size_t written = std::fwrite(bytes, 1, count, out.stream);
    out.bytesWritten += written;
    if (written != count) {
        SetError(out, ErrnoText(errno));
        return 0;
    }
    return 1;
}

int OutputFilePatch(OutputFile& out, uint64_t offset, const void* bytes, size_t count) {
    // Comparing count with bytesWritten - offset avoids a sum that could wrap around. With 44
    // bytes written, 4 bytes at offset 40 pass and at 41 are refused. The LONG_MAX test is needed
    // because fseek takes a long, which is 32 bits on some hosts.
    if (out.stream == nullptr || offset > out.bytesWritten || count > out.bytesWritten - offset ||
        out.bytesWritten > static_cast<uint64_t>(LONG_MAX)) {
        SetError(out, "a patch outside the file");
        return 0;
    }
    errno = 0;
    if (std::fseek(out.stream, static_cast<long>(offset), SEEK_SET) != 0 ||
        std::fwrite(bytes, 1, count, out.stream) != count ||
        std::fseek(out.stream, static_cast<long>(out.bytesWritten), SEEK_SET) != 0) {
        SetError(out, ErrnoText(errno));
        return 0;
    }
    return 1;
}

namespace {

// The file's bytes on the disk, not only in the system's cache.
int SyncToDisk(const std::string& path) {
    std::FILE* stream = std::fopen(path.c_str(), "rb+");
    if (stream == nullptr) {
        return 0;
    }
#ifdef _WIN32
    int ok = _commit(_fileno(stream)) == 0;
#else
    int ok = fsync(fileno(stream)) == 0;
#endif
    return std::fclose(stream) == 0 && ok;
}

// The rename itself on the disk: the folder that holds the name, flushed (a folder that cannot
// be opened or flushed, as some file systems have, leaves the rename to the system).
void SyncFolderOf(const std::string& path) {
#ifndef _WIN32
    std::string folder = fs::path(path).parent_path().string();
    int handle = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (handle >= 0) {
        fsync(handle);
        close(handle);
    }
#else
    (void)path;
#endif
}

// Closes the new file, cut to length bytes first when it holds more, and gives it the name of
// the file that `name` leads to; when `expected` is not empty, name must still lead there.
// 0 with out.error set when any step fails; the new file is then removed.
int PlaceFile(OutputFile& out, uint64_t length, const std::string& name,
              const std::string& expected) {
    if (out.stream == nullptr) {
        SetError(out, "the file was never created");
        return 0;
    }
    errno = 0;
    int ok = std::fclose(out.stream) == 0;
    out.stream = nullptr;
    if (!ok) {
        SetError(out, ErrnoText(errno));
    }
    std::error_code code;
    if (ok && length < out.bytesWritten) {
        fs::resize_file(fs::path(out.partialPath), length, code);
        ok = !code;
        if (ok) {
            out.bytesWritten = length;
        }
    }
    // On the disk before it takes the target's name: a crash or a power cut after the rename
    // leaves the whole new file, never the name on blocks that were not written.
    if (ok && !SyncToDisk(out.partialPath)) {
        SetError(out, ErrnoText(errno));
        ok = 0;
    }
    std::string finalPath;
    std::string error;
    if (ok &&
        (!FollowTarget(name, &finalPath, error) || (!expected.empty() && finalPath != expected))) {
        SetError(out, error.empty() ? name + " changed while it was written" : error);
        ok = 0;
    }
    if (ok) {
        fs::rename(fs::path(out.partialPath), fs::path(finalPath), code);
        ok = !code;
    }
    if (code) {
        SetError(out, code.message());
    }
    if (ok) {
        SyncFolderOf(finalPath);
        out.keptPath = finalPath;
    } else {
        fs::remove(fs::path(out.partialPath), code);
    }
    out.partialPath.clear();
    return ok;
}

} // namespace

int OutputFileCommit(OutputFile& out, uint64_t length) {
    // The target is looked at again: something else may have taken its name meanwhile.
    return PlaceFile(out, length, out.target, out.finalPath);
}

std::string OutputCutName(const std::string& path) {
    fs::path whole(path);
    std::string name = whole.filename().string();
    std::string extension = whole.extension().string();
    std::string cut = name.substr(0, name.size() - extension.size()) + ".cut" + extension;
    return (whole.parent_path() / cut).string();
}

int OutputFileKeepCut(OutputFile& out, uint64_t length) {
    return PlaceFile(out, length, OutputCutName(out.finalPath), "");
}

// Can follow a commit, a failed begin or another abandon: cleared fields make each part a no-op.
void OutputFileAbandon(OutputFile& out) {
    if (out.stream != nullptr) {
        std::fclose(out.stream);
        out.stream = nullptr;
    }
    if (!out.partialPath.empty()) {
        std::error_code code;
        fs::remove(fs::path(out.partialPath), code);
        out.partialPath.clear();
    }
}
