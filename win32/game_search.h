// Where the Windows program looks for the game and for the Amiga disk image.
//
// The game folder is the first of these that holds ZUB.EXE or ZUB1.EXE, itself or in its
// subfolder "ZUB": the folder named on the command line, the remembered "GameDir", the
// program's own folder, the current folder. Only when none does is the user asked.
// The Amiga disk image is searched for (every *.adf) in the game folder, its parent and the
// program's folder, each followed by its "amiga" subfolder.
//
// Paths are Windows paths (backslash separators) of at most 519 characters.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

constexpr size_t HOST_PATH_CHARS = 520; // a path buffer, with its terminator

// Whether a file exists at the path.
using FileExistsFn = int (*)(const std::u16string& path);

struct GameSearchPlaces {
    std::u16string argument; // the command line's folder, empty when none
    std::u16string gameDir;  // "GameDir" of the settings
    std::u16string programFolder;
    std::u16string currentFolder;
};

// folder + "\" + name, or empty when it would not fit a path buffer.
std::u16string JoinHostPath(const std::u16string& folder, const std::u16string& name);
// The folder part of a path (up to its last backslash), empty when it has none.
std::u16string FolderOfPath(const std::u16string& path);
// Whether folder holds ZUB.EXE or ZUB1.EXE.
int FolderHoldsGame(const std::u16string& folder, FileExistsFn exists);
// 1 with result = folder when it holds the game, or result = its "ZUB" subfolder when that
// does; else 0.
int AcceptGameCandidate(const std::u16string& folder, FileExistsFn exists, std::u16string& result);
// The first accepted candidate of the places, in their order; 0 when none holds the game.
int SearchGameFolder(const GameSearchPlaces& places, FileExistsFn exists, std::u16string& result);
// The folders the Amiga disk search tries, in order.
std::vector<std::u16string> AmigaSearchFolders(const std::u16string& gameFolder,
                                               const std::u16string& programFolder);
