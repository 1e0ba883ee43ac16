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

// Copies the bytes of the file from into a new file to (replacing one of that name). The copy
// appears under its name only when it is complete; 1 on success, else nothing is left behind.
int CopyHostFile(const std::string& from, const std::string& to);

// The part of a DOS name after its last '/', '\' or ':' (the whole name when it has none).
const char* DosBaseName(const char* name);

// Non-zero when name is a plain base name that is an ordinary file on every host as well: not
// only dots, none of <>"|?* nor bytes 80h-FFh, and not a device name such as CON, NUL or COM1 (with
// or without an extension), which some hosts open as the device.
int HostFileNameSafe(const char* name);
