// The host's search for the Amiga disk image and the memory of where it was found.
#include "host/amiga_disk.h"

#include "amiga/adf.h"
#include "host/settings_store.h"

namespace {

AdfFileSystem* activeFiles = nullptr;
SettingsStore* activeSettings = nullptr;

} // namespace

void AdfUseHost(AdfFileSystem* files, SettingsStore* settings) {
    activeFiles = files;
    activeSettings = settings;
}

int AdfLoadFile(const std::u16string& path) {
    std::unique_ptr<uint8_t[]> bytes;
    uint64_t size = 0;
    // Without a host file layer there is nothing to read from.
    if (activeFiles == nullptr ||
        !activeFiles->ReadWholeFile(path, ADF_MAX_FILE_BYTES, bytes, size) || size == 0) {
        return 0;
    }
    return AdfLoadMusic(bytes.get(), size);
}

int AdfSearchFolder(const std::u16string& folder) {
    // The folder and its pattern "\*.adf" must fit a path buffer.
    if (folder.size() + 6 >= ADF_PATH_CHARS || activeFiles == nullptr) {
        return 0;
    }
    AdfFileSystem& files = *activeFiles;
    for (const std::u16string& name : files.ListAdfFiles(folder)) {
        if (folder.size() + 1 + name.size() >= ADF_PATH_CHARS) {
            continue;
        }
        std::u16string path = files.JoinPath(folder, name);
        if (AdfLoadFile(path)) {
            if (activeSettings) {
                activeSettings->WriteString(u"ZUB64", u"AmigaDisk", path);
            }
            return 1;
        }
    }
    return 0;
}
