// The search for the game folder and the Amiga disk image, and their pickers.
#include "win32/win32_game_files.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <shobjidl.h>

#include <cwchar>
#include <string>

#include "core/machine_face.h"
#include "host/amiga_disk.h"
#include "win32/game_search.h"
#include "win32/settings.h"
#include "win32/win32_host_state.h"
#include "win32/win32_settings.h"
#include "win32/win32_text.h"

namespace {

// Asks for the attributes alone, so nothing is opened. Passed to the folder search as its test for
// a file.
int FileExists(const std::u16string& path) {
    return GetFileAttributesW(Wide(path)) != INVALID_FILE_ATTRIBUTES;
}

std::wstring CurrentFolder() {
    wchar_t folder[HOST_WIDE_PATH_CHARS] = {};
    DWORD length = GetCurrentDirectoryW(HOST_WIDE_PATH_CHARS, folder);
    // The call returns 0 on failure and the length it would need when the buffer is too small.
    // Both give an empty string here.
    return length > 0 && length < HOST_WIDE_PATH_CHARS ? std::wstring(folder) : std::wstring();
}

// The buffer must hold HOST_WIDE_PATH_CHARS characters. A longer path is cut to leave room for the
// closing null.
void CopyPath(const std::u16string& path, wchar_t* buffer) {
    size_t length = path.size() < HOST_WIDE_PATH_CHARS - 1 ? path.size() : HOST_WIDE_PATH_CHARS - 1;
    std::wmemcpy(buffer, Wide(path), length);
    buffer[length] = L'\0';
}

// The file system path of the dialog's result, freed by the caller with CoTaskMemFree.
wchar_t* DialogResultPath(IFileOpenDialog* dialog) {
    IShellItem* item = nullptr;
    if (FAILED(dialog->GetResult(&item))) {
        return nullptr;
    }
    wchar_t* path = nullptr;
    // An item with no file system path gives null, which callers treat as nothing usable chosen.
    // The item is released either way.
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
        path = nullptr;
    }
    item->Release();
    return path;
}

// COM must already be initialised on this thread. Without the dialog the result is null, and the
// pickers return without showing anything; otherwise the caller releases it.
IFileOpenDialog* CreateOpenDialog() {
    IFileOpenDialog* dialog = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileOpenDialog, reinterpret_cast<void**>(&dialog)))) {
        return nullptr;
    }
    return dialog;
}

void PrepareFolderDialog(IFileOpenDialog* dialog) {
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    // Adds to the options already set. FOS_FORCEFILESYSTEM keeps out places such as libraries that
    // have no path.
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM);
    dialog->SetTitle(L"Locate the ZUB! game folder (the one with ZUB.EXE)");
}

} // namespace

// Settles the game folder: the given one, if any, the remembered one, the program's and the
// current one go to the search, and the user is asked if it finds nothing. False means that the
// user gave up, with the setting and Host left as they were.
bool LocateGameFolder(const wchar_t* folder) {
    GameSearchPlaces places;
    if (folder != nullptr) {
        places.argument = U16(folder);
    }
    places.gameDir = U16(ReadSettingString(L"GameDir").c_str());
    places.programFolder = U16(ProgramFolder().c_str());
    places.currentFolder = U16(CurrentFolder().c_str());
    std::u16string found;
    wchar_t result[HOST_WIDE_PATH_CHARS] = {};
    if (SearchGameFolder(places, FileExists, found)) {
        CopyPath(found, result);
    } else {
        MessageBoxW(nullptr,
                    L"ZUB! needs the files of the original DOS game.\n\nIn the next window, "
                    L"choose the folder of your ZUB! installation (the folder with ZUB.EXE, or "
                    L"the one above it).",
                    PROGRAM_TITLE, MB_ICONINFORMATION);
        if (!PickGameFolder(nullptr, result)) {
            return false;
        }
    }
    // Written after a search as well as after a pick, so that the setting names the folder now in
    // use.
    WriteSettingString(L"GameDir", result);
    Utf8FromWide(result, Host.gameFolderUtf8, HOST_FOLDER_UTF8_BYTES);
    return true;
}

// Asks until a folder is accepted or the user gives up. The buffer is written only when the result
// is true.
bool PickGameFolder(HWND owner, wchar_t* buffer) {
    IFileOpenDialog* dialog = CreateOpenDialog();
    if (dialog == nullptr) {
        return false;
    }
    bool picked = false;
    PrepareFolderDialog(dialog);
    // Show also fails when the user cancels, which ends the loop.
    while (SUCCEEDED(dialog->Show(owner))) {
        wchar_t* path = DialogResultPath(dialog);
        std::u16string accepted;
        // The accepted folder may differ from the one picked, as its ZUB subfolder will do too;
        // accepted is the one to keep.
        if (path != nullptr && AcceptGameCandidate(U16(path), FileExists, accepted)) {
            CopyPath(accepted, buffer);
            picked = true;
        }
        // Needed for each round of the loop, and harmless when path is null.
        CoTaskMemFree(path);
        if (picked) {
            break;
        }
        if (MessageBoxW(owner,
                        L"ZUB.EXE was not found in that folder or in its ZUB subfolder.\n\n"
                        L"Please choose the folder of your ZUB! (DOS) installation.",
                        PROGRAM_TITLE, MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY) {
            break;
        }
        PrepareFolderDialog(dialog);
    }
    dialog->Release();
    return picked;
}

// Tries the game pack first, then the remembered file, then a search of folders, and stops at the
// first that loads. Finding none is no error and shows no message.
void LocateAmigaDisk() {
    int loadedBefore = MachineAmigaMusicLoaded();
    if (loadedBefore) {
        return;
    }
    int found = 0;
    const uint8_t* packed = nullptr;
    uint64_t packedSize = 0;
    if (MachineGamePackFind("AMIGA.ADF", &packed, &packedSize)) {
        found = MachineLoadAmigaDisk(packed, packedSize);
    }
    if (!found) {
        std::wstring remembered = ReadSettingString(L"AmigaDisk");
        // A remembered file that has been moved or deleted just fails to load, and the folder
        // search follows.
        found = !remembered.empty() && AdfLoadFile(U16(remembered.c_str()));
    }
    if (!found) {
        std::wstring game = WideFromUtf8(Host.gameFolderUtf8, HOST_WIDE_PATH_CHARS - 1);
        for (const std::u16string& folder :
             AmigaSearchFolders(U16(game.c_str()), U16(ProgramFolder().c_str()))) {
            // A successful folder search remembers the file as "AmigaDisk" itself.
            if (AdfSearchFolder(folder)) {
                found = 1;
                break;
            }
        }
    }
    // Music was not loaded on entry, so the current song has to be started again on the Amiga side
    // now that it can play.
    if (found && MachineAmigaMusicLoaded()) {
        MachineResumeAmigaSong();
    }
}

// Unlike LocateAmigaDisk, it also works when music is loaded already, so that another image can be
// chosen.
void PickAmigaDisk(HWND owner) {
    IFileOpenDialog* dialog = CreateOpenDialog();
    if (dialog == nullptr) {
        return;
    }
    const COMDLG_FILTERSPEC types[] = {{L"Amiga disk images (*.adf)", L"*.adf"},
                                       {L"All files", L"*.*"}};
    dialog->SetFileTypes(2, types);
    dialog->SetTitle(L"Locate the ZUB! Amiga disk image (ADF)");
    if (SUCCEEDED(dialog->Show(owner))) {
        wchar_t* path = DialogResultPath(dialog);
        if (path != nullptr) {
            // Asked before loading, since afterwards the answer would be yes in either case. The
            // song is resumed only if there was no Amiga music before.
            int loadedBefore = MachineAmigaMusicLoaded();
            if (AdfLoadFile(U16(path))) {
                // Remembered only once it has loaded, so a wrong file does not replace a good
                // setting.
                WriteSettingString(L"AmigaDisk", path);
                if (!loadedBefore) {
                    MachineResumeAmigaSong();
                }
            } else {
                MessageBoxW(owner,
                            L"That file is not the ZUB! Amiga disk: its TFMX music "
                            L"(mdat.ZUB!-All_Sounds.o and smpl.ZUB!-All_Sounds) was not found "
                            L"in it.",
                            PROGRAM_TITLE, MB_ICONWARNING);
            }
            CoTaskMemFree(path);
        }
    }
    dialog->Release();
}
