// A file the runner writes for the user (a WAV capture, a screenshot, a save state).
//
// It is made as a new file beside its target and takes the target's name only when it is
// finished, so a failure never leaves half a file under that name and never removes anything
// the runner did not make. A target that is neither missing nor a regular file (a folder, a
// device node, a pipe) is refused before anything is written, and so is one whose folder is
// missing or cannot be written; a symbolic link is followed, so the file it names is the one
// replaced. Writes are unbuffered: the byte count of a write is what reached the file system.
//
// The new file is named TARGET.zubrun-PID after the process that writes it, which holds a lock
// on it while it is open. A run that was killed leaves its file behind; the next run that writes
// the same target removes every file of that pattern whose process no longer runs and whose lock
// nobody holds, so that no number of killed runs stops the target from being written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct OutputFile {
    std::string target;      // as the user named it
    std::string finalPath;   // the target with its links followed
    std::string partialPath; // the new file while it is being written
    std::string keptPath;    // where the file went when it was committed or kept cut short
    std::FILE* stream = nullptr;
    uint64_t bytesWritten = 0; // bytes that reached the file
    std::string error;         // the first failure ("" while all is well)
};

// 1 when target may be written: it does not exist yet or is a regular file, in a folder that
// exists and can be written. Else 0 with a message in error.
int OutputTargetUsable(const std::string& target, std::string& error);

// 1 when two targets lead to one file: the same path once links, "." and ".." are followed, or
// two names (hard links) of one existing file. Two outputs of one run must not share a file.
int OutputTargetsSame(const std::string& a, const std::string& b);

// Removes what killed runs left beside the target, then creates the new file there. 0 with
// out.error set when it cannot.
int OutputFileBegin(OutputFile& out, const std::string& target);

// Appends bytes; the count that reached the file is added to bytesWritten. 0 and out.error set
// on a short write; after a failure nothing more is written.
int OutputFileWrite(OutputFile& out, const void* bytes, size_t count);

// Writes bytes at an offset below bytesWritten (a header that is filled in at the end), then
// returns to the end. 0 and out.error set on a failure.
int OutputFilePatch(OutputFile& out, uint64_t offset, const void* bytes, size_t count);

// Closes the file, cut to length bytes first when it holds more, and gives it the target's
// name. 0 with out.error set when any step fails; the new file is then removed.
int OutputFileCommit(OutputFile& out, uint64_t length);

// The name a file cut short is kept under, beside path: "sound.wav" gives "sound.cut.wav",
// "out" gives "out.cut".
std::string OutputCutName(const std::string& path);

// Closes a file that a failure cut short, cut to length bytes, and gives it the name
// OutputCutName makes of the target's (replacing an earlier one there): the target keeps the
// older complete file. 0 with out.error set, and the new file removed, when that fails too.
int OutputFileKeepCut(OutputFile& out, uint64_t length);

// Closes and removes the new file; the target stays as it was.
void OutputFileAbandon(OutputFile& out);
