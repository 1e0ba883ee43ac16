// The disk image reader's file access on Windows: wide-character paths throughout, so that a
// disk image under any folder name works, and the found path kept in ZUB64.ini.
#include "win32/win32_files.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <memory>
#include <new>

#include "host/amiga_disk.h"
#include "host/settings_store.h"
#include "win32/win32_settings.h"
#include "win32/win32_text.h"

namespace {

// Gives the disk image reader its files through the wide-character Windows calls. Failure is told
// by the return value, 0 or an empty list, not by an exception.
struct Win32FileSystem final : AdfFileSystem {
    int ReadWholeFile(const std::u16string& path, uint64_t maxBytes,
                      std::unique_ptr<uint8_t[]>& bytes, uint64_t& size) override {
        // Other programs may read the file meanwhile, but the open fails if one has it open for
        // writing.
        HANDLE file = CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return 0;
        }
        int ok = 0;
        LARGE_INTEGER length;
        // The size is checked before memory is taken, so a huge file picked by mistake costs
        // nothing.
        if (GetFileSizeEx(file, &length) && length.QuadPart >= 0 &&
            static_cast<uint64_t>(length.QuadPart) <= maxBytes) {
            uint64_t want = static_cast<uint64_t>(length.QuadPart);
            // An empty file still gets one byte, so that the buffer is not null and the read
            // succeeds with size 0. When memory runs out the result is null and the file is
            // refused.
            std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[want ? want : 1]);
            DWORD got = 0;
            // One read of the whole file; a file that changes size meanwhile is refused.
            if (buffer && ReadFile(file, buffer.get(), static_cast<DWORD>(want), &got, nullptr) &&
                got == want) {
                // The caller's bytes and size are touched only here, once the whole file has been
                // read.
                bytes = std::move(buffer);
                size = want;
                ok = 1;
            }
        }
        CloseHandle(file);
        return ok;
    }

    // Returns bare names, not paths, in whatever order the file system gives them; JoinPath makes
    // the full path. A missing folder and one without images both give an empty list.
    std::vector<std::u16string> ListAdfFiles(const std::u16string& folder) override {
        std::vector<std::u16string> names;
        std::u16string pattern = folder + u"\\*.adf";
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW(Wide(pattern), &found);
        if (search == INVALID_HANDLE_VALUE) {
            return names;
        }
        do {
            // A folder may be called something.adf too; it is passed over.
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                names.emplace_back(reinterpret_cast<const char16_t*>(found.cFileName));
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
        return names;
    }

    std::u16string JoinPath(const std::u16string& folder, const std::u16string& name) override {
        return folder + u"\\" + name;
    }
};

struct IniSettingsStore final : SettingsStore {
    void WriteString(const std::u16string& section, const std::u16string& key,
                     const std::u16string& value) override {
        // WriteSettingString takes the key and value first and the section last, unlike this
        // interface.
        WriteSettingString(Wide(key), Wide(value), Wide(section));
    }
};

// These live as long as the program, because AdfUseHost is given their addresses.
Win32FileSystem win32Files;
IniSettingsStore iniSettings;

} // namespace

void UseWin32FileLayer() {
    AdfUseHost(&win32Files, &iniSettings);
}
