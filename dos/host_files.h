// Host file names for the game's files.
//
// The game names its files in DOS style, usually in upper case, and expects the host's file
// system to ignore case as DOS does. On a host whose file names are case-sensitive a file of
// the game folder or the settings folder is found whatever its case. Names from the game reach
// the host only as plain base names inside one of those folders.
#pragma once

#include <cstdio>
#include <string>

// Non-zero when name is a plain base name that means a file inside a folder and nothing else:
// not empty, not "." or "..", no path separator, drive colon or control character.
int IsPlainBaseName(const char* name);

// Finds the file called name in folder (both UTF-8): the exact name when such a regular file
// exists, else the entry whose name equals it ignoring ASCII case (the first in byte order
// when several do). On success *path is "folder/entry" and the result is 1; else 0.
int FindFolderFile(const char* folder, const char* name, std::string* path);

// fopen for a UTF-8 path on every host.
std::FILE* OpenHostFile(const std::string& path, const char* mode);
