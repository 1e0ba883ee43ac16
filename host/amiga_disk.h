// Finding the Amiga disk image on the host: an .adf file read whole, or the first .adf of a
// folder that holds the music, whose path is then remembered in the settings. The image itself
// is read by amiga/adf.h; this is the host's side of it, shared by every host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SettingsStore;

constexpr size_t ADF_PATH_CHARS = 520; // longest path with its terminator

// The file system as the search needs it. The runner and the tests use the portable one
// (runner/adf_files_portable.h); the Windows program brings its own with the same behaviour.
struct AdfFileSystem {
    // The whole file in a new buffer: 0 when it cannot be opened or read in full, or has more
    // than maxBytes.
    virtual int ReadWholeFile(const std::u16string& path, uint64_t maxBytes,
                              std::unique_ptr<uint8_t[]>& bytes, uint64_t& size) = 0;
    // The names of the folder's files matching *.adf, in the order the file system gives them.
    virtual std::vector<std::u16string> ListAdfFiles(const std::u16string& folder) = 0;
    // The path of a file in a folder.
    virtual std::u16string JoinPath(const std::u16string& folder, const std::u16string& name) = 0;

protected:
    ~AdfFileSystem() = default;
};

// Chooses the host's file system and settings store for AdfLoadFile and AdfSearchFolder. Until a
// host has chosen, they find nothing; without a store the found path is not remembered.
void AdfUseHost(AdfFileSystem* files, SettingsStore* settings);

// AdfLoadMusic for the contents of an .adf file.
int AdfLoadFile(const std::u16string& path);
// Tries every .adf file of a folder; the first that works is remembered as "AmigaDisk".
int AdfSearchFolder(const std::u16string& folder);
