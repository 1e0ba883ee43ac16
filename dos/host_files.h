// Host file names for the game's DOS file names.
//
// The game names its files in upper case and may prefix drive letters and directories; only
// the base name ever reaches the host, and only inside one of the host folders it is given.
// On a host whose file names are case-sensitive, an existing file is found whatever the case
// of its letters.
#pragma once

#include <cstddef>

// The part of a DOS name after its last '/', '\' or ':'.
const char* DosBaseName(const char* name);

// Non-zero when baseName is an ordinary file name on every host: not empty, not only dots,
// without separators, control characters or any of <>:"/\|?*, and not a device name such as
// CON, NUL or COM1 (with or without an extension).
int HostFileNameSafe(const char* baseName);

// Finds a regular file called baseName in folder, first by its exact name, then ignoring ASCII
// case (the first match in name order). On success writes folder/name-as-found into path and
// returns 1; returns 0 when there is none, the folder is empty or the path does not fit.
int HostFileFind(const char* folder, const char* baseName, char* path, size_t pathSize);

// The path of baseName in folder for creating it: an existing file of that name in any case,
// else the name as given. Returns 0 when the folder is empty or the path does not fit.
int HostFileCreatePath(const char* folder, const char* baseName, char* path, size_t pathSize);
