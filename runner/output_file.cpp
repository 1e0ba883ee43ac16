#include "runner/output_file.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Links followed before a target counts as a loop.
constexpr int LINK_HOPS_MAX = 40;
// Attempts at a free name for the new file, for runs that write beside the same target at once.
constexpr int PARTIAL_NAMES_MAX = 100;

void SetError(OutputFile& out, const std::string& text) {
    if (out.error.empty()) {
        out.error = text;
    }
}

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

} // namespace

int OutputTargetUsable(const std::string& target, std::string& error) {
    std::string finalPath;
    if (target.empty()) {
        error = "an empty file name";
        return 0;
    }
    return FollowTarget(target, &finalPath, error);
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
    for (int n = 0; n < PARTIAL_NAMES_MAX; n++) {
        std::string partial = out.finalPath + ".zubrun-" + std::to_string(n);
        // "x": a new file or nothing, never one that is already there.
        out.stream = std::fopen(partial.c_str(), "wbx");
        if (out.stream != nullptr) {
            out.partialPath = partial;
            std::setvbuf(out.stream, nullptr, _IONBF, 0);
            return 1;
        }
        if (errno != EEXIST) {
            out.error = "cannot create " + partial + ": " + ErrnoText(errno);
            return 0;
        }
    }
    out.error = "no free name for a new file beside " + out.finalPath;
    return 0;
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

int OutputFileCommit(OutputFile& out, uint64_t length) {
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
    // The target is looked at again: something else may have taken its name meanwhile.
    std::string finalPath;
    std::string error;
    if (ok && (!FollowTarget(out.target, &finalPath, error) || finalPath != out.finalPath)) {
        SetError(out, error.empty() ? out.target + " changed while it was written" : error);
        ok = 0;
    }
    if (ok) {
        fs::rename(fs::path(out.partialPath), fs::path(out.finalPath), code);
        ok = !code;
    }
    if (code) {
        SetError(out, code.message());
    }
    if (!ok) {
        fs::remove(fs::path(out.partialPath), code);
    }
    out.partialPath.clear();
    return ok;
}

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
