// Host file names for the game's files.
//
// The game names its files in DOS style, usually in upper case, and expects the host's file
// system to ignore case as DOS does. On a host whose file names are case-sensitive a file of
// the game folder or the settings folder is found whatever its case. Names from the game reach
// the host only as plain base names inside one of those folders.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Non-zero when name is a plain base name that means a file inside a folder and nothing else:
// not empty, not "." or "..", no path separator, drive colon or control character.
int IsPlainBaseName(const char* name);

// Finds the file called name in folder (both UTF-8): the exact name when such a regular file
// exists, else the entry whose name equals it ignoring ASCII case (the first in byte order
// when several do). On success *path is "folder/entry" and the result is 1; else 0, also
// for an empty folder name.
int FindFolderFile(const char* folder, const char* name, std::string* path);

// fopen for a UTF-8 path on every host.
std::FILE* OpenHostFile(const std::string& path, const char* mode);

// Deletes a host file; 1 on success.
int RemoveHostFile(const std::string& path);

// The size of a host file in bytes, without reading it; 1 on success.
int HostFileSize(const std::string& path, uint64_t* size);

// Appends the whole content of the file from to the stream; 1 on success.
int AppendHostFile(const std::string& from, std::FILE* to);

// Makes what was written to the stream reach the disk itself, not only the host's caches; 1 on
// success.
int FlushHostFileToDisk(std::FILE* file);

// Puts the file from in the place of the file to, replacing it in one step: to is always either
// the old file or the new one, whatever happens meanwhile. 1 on success.
int ReplaceHostFile(const std::string& from, const std::string& to);

// The name under which a file the game is writing waits beside its target (a base name) until
// it takes the target's place: "." target "." processId "-" serial ".zub64-save". A DOS name
// never starts with a dot, so no name of the game is ever one of these.
std::string StagedFileName(const char* target, unsigned long processId, unsigned serial);

// Non-zero when name has the form StagedFileName gives; *processId (when not null) is then the
// process that made it.
int IsStagedFileName(const char* name, unsigned long* processId);

// Removes the files of that form in folder that were left by a process no longer running (a
// run killed before its files took their places); with ownToo, also this process's own, for a
// process that has made none yet (the process id of a killed run may come back).
void RemoveLeftoverStagedFiles(const char* folder, int ownToo);

// This process's id.
unsigned long HostProcessId();

// Ends the process at once, as a crash or a kill would: nothing is flushed or closed.
[[noreturn]] void CrashHostProcess();

// The part of a DOS name after its last '/', '\' or ':' (the whole name when it has none).
const char* DosBaseName(const char* name);

// Non-zero when name is a plain base name that is an ordinary file on every host as well: not
// only dots, none of <>"|?* nor bytes 80h-FFh, and not a device name such as CON, NUL or COM1 (with
// or without an extension), which some hosts open as the device; nor a name StagedFileName gives.
int HostFileNameSafe(const char* name);
