#include "dos/dos_services.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core/host_calls.h"
#include "dos/dos_common.h"
#include "dos/game_pack.h"
#include "dos/host_files.h"
#include "state/state_fields.h"

DosFileTable DosFiles;
DosArena DosMemory;
DosTextState DosText;

namespace {

constexpr size_t DOS_NAME_MAX = 127;
constexpr size_t DOS_TEXT_MAX = DOS_TEXT_BYTES - 1;
constexpr size_t STAGING_BYTES = 65536;

uint8_t readStaging[STAGING_BYTES];
uint8_t writeStaging[STAGING_BYTES];

// What the process keeps of the game's files beyond the machine's records: it outlives every
// machine start and is in no state.
struct DosSavesState {
    unsigned stagedCount = 0; // files this process has started beside their targets
    int closeAtExit = 0;      // DosCloseFiles is to run at the process's exit
    int told = 0;             // the user knows that saves cannot be kept in toldFolder
    std::string toldFolder;
    uint64_t crashStep = 0; // the fault test's step; 0: none
    uint64_t stepsTaken = 0;
};

DosSavesState saves;

uint8_t High(uint16_t value) {
    return static_cast<uint8_t>(value >> 8);
}

uint8_t Low(uint16_t value) {
    return static_cast<uint8_t>(value);
}

void Fail(CpuState& cpu, uint16_t error) {
    cpu.AX = error;
    SetFrameFlag(cpu, FLAG_CF);
}

void Succeed(CpuState& cpu) {
    ClearFrameFlag(cpu, FLAG_CF);
}

// The NUL-terminated name at DS:DX, cut at 127 bytes.
void ReadDosName(const CpuState& cpu, char (&name)[DOS_NAME_MAX + 1]) {
    size_t length = 0;
    while (length < DOS_NAME_MAX) {
        uint8_t c = MemRead8(cpu.DS, static_cast<uint16_t>(cpu.DX + length));
        if (c == 0) {
            break;
        }
        name[length++] = static_cast<char>(c);
    }
    name[length] = '\0';
}

int SlotInUse(const DosFile& file) {
    return file.hostFile != nullptr || file.packData != nullptr;
}

int FreeSlot() {
    for (int i = 0; i < DOS_FILE_SLOTS; i++) {
        if (!SlotInUse(DosFiles.slots[i])) {
            return i;
        }
    }
    return -1;
}

// The open file of handle BX, or null.
DosFile* FileOfHandle(uint16_t handle) {
    if (handle < DOS_FIRST_FILE_HANDLE || handle >= DOS_FIRST_FILE_HANDLE + DOS_FILE_SLOTS) {
        return nullptr;
    }
    DosFile* file = &DosFiles.slots[handle - DOS_FIRST_FILE_HANDLE];
    return SlotInUse(*file) ? file : nullptr;
}

// Opens an existing file of the folder, whatever the case of its name; path names the file
// opened. Only a safe base name ever reaches here, so nothing outside the folder can be named.
std::FILE* OpenInFolder(const char* folder, const char* baseName, const char* mode,
                        std::string* path) {
    if (folder[0] == '\0' || !FindFolderFile(folder, baseName, path)) {
        return nullptr;
    }
    return OpenHostFile(*path, mode);
}

// Remembers where an open file is, by the name of its entry (the last part of path).
void NoteWhere(DosFile& file, DosFileFolder folder, const std::string& path, int writable) {
    size_t slash = path.find_last_of('/');
    std::string entry = slash == std::string::npos ? path : path.substr(slash + 1);
    file.folder = folder;
    file.writable = static_cast<uint8_t>(writable != 0);
    std::snprintf(file.name, sizeof file.name, "%s", entry.c_str());
}

// Reads the game's file name at DS:DX into name and clears a free handle slot for it. Returns
// the slot, or -1 after failing the call with "too many open files".
int ClaimSlot(CpuState& cpu, char (&name)[DOS_NAME_MAX + 1]) {
    ReadDosName(cpu, name);
    int slot = FreeSlot();
    if (slot < 0) {
        Fail(cpu, DOS_TOO_MANY_OPEN_FILES);
        return -1;
    }
    DosFiles.slots[slot] = DosFile{};
    return slot;
}

// --- What the game writes: beside its target until it is closed ------------------------------

std::string SettingsPath(const char* entry) {
    return std::string(HostSettingsFolder()) + "/" + entry;
}

int SameNameIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; a++, b++) {
        char upperA = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 'a' + 'A') : *a;
        char upperB = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 'a' + 'A') : *b;
        if (upperA != upperB) {
            return 0;
        }
    }
    return *a == *b;
}

// A handle on the settings folder's entry of that name (as DOS names match, ignoring case).
int OnEntry(const DosFile& file, const char* name) {
    return SlotInUse(file) && file.folder == DOS_FOLDER_SETTINGS &&
           SameNameIgnoringCase(file.name, name);
}

// The handle of files[0, count) on the entry whose writes go beside it (all such handles share
// one file), or null.
const DosFile* StagedHandle(const DosFile* files, int count, const char* name) {
    for (int i = 0; i < count; i++) {
        if (files[i].staged && OnEntry(files[i], name)) {
            return &files[i];
        }
    }
    return nullptr;
}

// Tells the user, once for each settings folder, that what the game saves cannot be kept.
void TellSavesNotKept() {
    const char* folder = HostSettingsFolder();
    if (saves.told && saves.toldFolder == folder) {
        return;
    }
    saves.told = 1;
    saves.toldFolder = folder;
    HostSavesNotKept(folder);
}

// 1 when this step of putting a game's file on the disk is the one the fault test crashes at.
int CrashDue() {
    return saves.crashStep != 0 && ++saves.stepsTaken == saves.crashStep;
}

void SaveStep() {
    if (CrashDue()) {
        CrashHostProcess();
    }
}

// Moves the handle onto the file at path (opened with mode), at the position it had (0 for a
// new handle). 1 on success; 0 leaves the handle as it was.
int MoveHandle(DosFile& file, const std::string& path, const char* mode) {
    long position = file.hostFile != nullptr ? std::ftell(file.hostFile) : 0;
    std::FILE* moved = OpenHostFile(path, mode);
    if (moved == nullptr || position < 0 || std::fseek(moved, position, SEEK_SET) != 0) {
        if (moved != nullptr) {
            std::fclose(moved);
        }
        return 0;
    }
    if (file.hostFile != nullptr) {
        std::fclose(file.hostFile);
    }
    file.hostFile = moved;
    return 1;
}

// Puts the handle on the file written beside its entry that the handle staged shares.
int JoinStaged(DosFile& file, const DosFile& staged, const char* mode) {
    if (!MoveHandle(file, SettingsPath(staged.stagedName), mode)) {
        return 0;
    }
    file.staged = 1;
    file.writeFailed = staged.writeFailed;
    file.folder = DOS_FOLDER_SETTINGS;
    std::memcpy(file.name, staged.name, sizeof file.name);
    std::memcpy(file.stagedName, staged.stagedName, sizeof file.stagedName);
    return 1;
}

// Starts a new file beside the settings folder's entry file.name, empty or a copy of source,
// and moves the handle onto it. 1 on success; 0, the user told, when the folder cannot take it
// (the handle as it was). The user's files are never written in place.
int StageNewFile(DosFile& file, const std::string* source) {
    if (HostSettingsFolder()[0] == '\0') {
        TellSavesNotKept();
        return 0;
    }
    std::string stagedName = StagedFileName(file.name, HostProcessId(), ++saves.stagedCount);
    std::string path = SettingsPath(stagedName.c_str());
    SaveStep();
    std::FILE* made = OpenHostFile(path, "w+b");
    int ok = made != nullptr && (source == nullptr || AppendHostFile(*source, made));
    if (made != nullptr) {
        ok = std::fclose(made) == 0 && ok;
    }
    if (!ok || !MoveHandle(file, path, file.writable ? "r+b" : "rb")) {
        RemoveHostFile(path);
        TellSavesNotKept();
        return 0;
    }
    file.staged = 1;
    file.folder = DOS_FOLDER_SETTINGS;
    std::snprintf(file.stagedName, sizeof file.stagedName, "%s", stagedName.c_str());
    if (!saves.closeAtExit) {
        saves.closeAtExit = 1;
        std::atexit(DosCloseFiles);
    }
    return 1;
}

// The last handle on a file written beside its entry closes: on the disk, it takes the
// entry's place. When it cannot, or a write to it failed, the old file stays whole and the user
// is told.
void CommitStaged(DosFile& file) {
    int ok = !file.writeFailed && FlushHostFileToDisk(file.hostFile);
    ok = std::fclose(file.hostFile) == 0 && ok;
    file.hostFile = nullptr;
    std::string staged = SettingsPath(file.stagedName);
    SaveStep();
    if (!ok || !ReplaceHostFile(staged, SettingsPath(file.name))) {
        RemoveHostFile(staged);
        TellSavesNotKept();
        return;
    }
    SaveStep();
}

// Closes the handle of slot file of the table; the last handle on a staged file commits it.
void CloseSlot(DosFile& file) {
    if (file.hostFile == nullptr) {
        return;
    }
    int shared = 0;
    for (const DosFile& other : DosFiles.slots) {
        shared |= &other != &file && other.hostFile != nullptr && other.staged && file.staged &&
                  std::strcmp(other.stagedName, file.stagedName) == 0;
    }
    if (file.staged && !shared) {
        CommitStaged(file);
    } else {
        std::fclose(file.hostFile);
        file.hostFile = nullptr;
    }
}

// The other handles of the running machine on the entry file has just started beside it read
// and change the new file from now on, as DOS shows every handle the same file (and a target
// nobody holds open can be replaced on every host).
void MoveOtherHandles(const DosFile& file) {
    for (DosFile& other : DosFiles.slots) {
        if (&other == &file || other.staged || !OnEntry(other, file.name)) {
            continue;
        }
        if (!JoinStaged(other, file, other.writable ? "r+b" : "rb")) {
            // It cannot stay on a target that is about to be replaced.
            CloseSlot(other);
            other = DosFile{};
        }
    }
}

void OpenFile(CpuState& cpu) {
    char name[DOS_NAME_MAX + 1];
    int slot = ClaimSlot(cpu, name);
    if (slot < 0) {
        return;
    }
    DosFile& file = DosFiles.slots[slot];
    const char* base = DosBaseName(name);
    int forUpdate = (cpu.AX & 3) != 0;
    int inGameFolder = 0;
    const DosFile* staged =
        HostFileNameSafe(base) ? StagedHandle(DosFiles.slots, DOS_FILE_SLOTS, base) : nullptr;
    if (staged != nullptr) {
        // A file the game is writing reads as what it has written so far.
        file.writable = static_cast<uint8_t>(forUpdate);
        JoinStaged(file, *staged, forUpdate ? "r+b" : "rb");
    } else if (HostFileNameSafe(base)) {
        std::string path;
        file.hostFile = OpenInFolder(HostSettingsFolder(), base, forUpdate ? "r+b" : "rb", &path);
        if (file.hostFile != nullptr) {
            NoteWhere(file, DOS_FOLDER_SETTINGS, path, forUpdate);
        } else {
            const uint8_t* data = nullptr;
            uint64_t size = 0;
            if (GamePackFind(name, &data, &size)) {
                file.packData = data;
                file.packSize = size;
                NoteWhere(file, DOS_FOLDER_PACK, base, 0);
            }
        }
        if (file.hostFile == nullptr && file.packData == nullptr) {
            std::string original;
            inGameFolder = FindFolderFile(HostGameFolder(), base, &original);
            if (inGameFolder && forUpdate) {
                // The game changes a copy in the settings folder, which takes the name as the
                // game gave it, so that the user's game folder stays as it was installed (and a
                // read-only one still works). The copy is made byte by byte: it is the game's
                // to change, so it must not take over the read-only permissions of the original.
                NoteWhere(file, DOS_FOLDER_SETTINGS, base, 1);
                if (!StageNewFile(file, &original)) {
                    file = DosFile{};
                }
            } else if (inGameFolder) {
                file.hostFile = OpenHostFile(original, "rb");
                if (file.hostFile != nullptr) {
                    NoteWhere(file, DOS_FOLDER_GAME, original, 0);
                }
            }
        }
    }
    if (DosLogEnabled()) {
        const char* result = file.packData            ? "pack"
                             : file.hostFile          ? "ok"
                             : inGameFolder || staged ? "denied"
                                                      : "missing";
        std::fprintf(stderr, "open %s -> %s\n", name, result);
    }
    if (!SlotInUse(file)) {
        // A file that is there but could not be copied for changing is refused, as DOS
        // refuses a read-only file opened for writing.
        file = DosFile{};
        Fail(cpu, inGameFolder || staged ? DOS_ACCESS_DENIED : DOS_FILE_NOT_FOUND);
        return;
    }
    cpu.AX = static_cast<uint16_t>(slot + DOS_FIRST_FILE_HANDLE);
    Succeed(cpu);
}

// Creates or truncates a file of the settings folder: an existing file of that name in any
// case, else a new one with the name as the game gave it. It is written beside its target, so
// the old file stays whole until the new one is closed. Never in the game folder: when the
// settings folder cannot take it, the create fails as on a write-protected disk.
void CreateFile(CpuState& cpu) {
    char name[DOS_NAME_MAX + 1];
    int slot = ClaimSlot(cpu, name);
    if (slot < 0) {
        return;
    }
    DosFile& file = DosFiles.slots[slot];
    const char* base = DosBaseName(name);
    if (HostFileNameSafe(base)) {
        file.writable = 1;
        std::string path;
        if (const DosFile* staged = StagedHandle(DosFiles.slots, DOS_FILE_SLOTS, base)) {
            // Emptied for every handle of it, as DOS does.
            if (!JoinStaged(file, *staged, "w+b")) {
                TellSavesNotKept();
            }
        } else {
            path = base;
            for (const DosFile& open : DosFiles.slots) {
                if (OnEntry(open, base)) {
                    path = open.name;
                }
            }
            if (path == base && HostSettingsFolder()[0] != '\0') {
                FindFolderFile(HostSettingsFolder(), base, &path);
            }
            NoteWhere(file, DOS_FOLDER_SETTINGS, path, 1);
            if (StageNewFile(file, nullptr)) {
                MoveOtherHandles(file);
            }
        }
    }
    if (DosLogEnabled()) {
        std::fprintf(stderr, "create %s -> %s\n", name, file.hostFile ? "ok" : "failed");
    }
    if (file.hostFile == nullptr) {
        file = DosFile{};
        Fail(cpu, DOS_ACCESS_DENIED);
        return;
    }
    cpu.AX = static_cast<uint16_t>(slot + DOS_FIRST_FILE_HANDLE);
    Succeed(cpu);
}

void CloseFile(CpuState& cpu) {
    DosFile* file = FileOfHandle(cpu.BX);
    if (file == nullptr) {
        Fail(cpu, DOS_INVALID_HANDLE);
        return;
    }
    CloseSlot(*file);
    *file = DosFile{};
    Succeed(cpu);
}

// Stores a read's bytes at linear DS x 16 + DX on, without wrapping at the segment's end.
void StoreReadBytes(const CpuState& cpu, const uint8_t* bytes, size_t count) {
    uint32_t base = static_cast<uint32_t>(cpu.DS) * 16 + cpu.DX;
    for (size_t i = 0; i < count; i++) {
        uint32_t linear = base + static_cast<uint32_t>(i);
        if (linear >= GUEST_MEMORY_BYTES) {
            linear &= 0xFFFFF;
        }
        if (linear - VGA_WINDOW_BASE < VGA_WINDOW_BYTES) {
            VgaMemoryWrite(linear, bytes[i]);
        } else if (linear - ROM_BASE >= ROM_BYTES) {
            GuestMemory[linear] = bytes[i];
        }
    }
}

void ReadFile(CpuState& cpu) {
    DosFile* file = FileOfHandle(cpu.BX);
    if (file == nullptr) {
        Fail(cpu, DOS_INVALID_HANDLE);
        return;
    }
    size_t count = 0;
    if (file->hostFile != nullptr) {
        // A stream opened for update must be positioned between a write and a read.
        std::fseek(file->hostFile, 0, SEEK_CUR);
        count = std::fread(readStaging, 1, cpu.CX, file->hostFile);
        std::clearerr(file->hostFile);
        StoreReadBytes(cpu, readStaging, count);
    } else {
        if (file->packPosition >= file->packSize) {
            cpu.AX = 0;
            Succeed(cpu);
            return;
        }
        uint64_t left = file->packSize - file->packPosition;
        count = cpu.CX < left ? cpu.CX : static_cast<size_t>(left);
        StoreReadBytes(cpu, file->packData + file->packPosition, count);
        file->packPosition += count;
    }
    cpu.AX = static_cast<uint16_t>(count);
    Succeed(cpu);
}

void WriteFile(CpuState& cpu) {
    uint16_t handle = cpu.BX;
    if (handle == 1 || handle == 2) {
        for (uint16_t i = 0; i < cpu.CX; i++) {
            std::fputc(MemRead8(cpu.DS, static_cast<uint16_t>(cpu.DX + i)), stderr);
        }
        cpu.AX = cpu.CX;
        Succeed(cpu);
        return;
    }
    if (handle == 0 || handle == 3 || handle == 4) {
        cpu.AX = cpu.CX;
        Succeed(cpu);
        return;
    }
    DosFile* file = FileOfHandle(handle);
    if (file == nullptr || file->hostFile == nullptr || (cpu.CX != 0 && !file->writable)) {
        Fail(cpu, DOS_ACCESS_DENIED);
        return;
    }
    if (cpu.CX != 0 && !file->staged) {
        // The first change to a file opened for writing: from here on it is written beside its
        // target, which stays whole until the file is closed.
        std::string target = SettingsPath(file->name);
        if (file->folder != DOS_FOLDER_SETTINGS || !StageNewFile(*file, &target)) {
            Fail(cpu, DOS_ACCESS_DENIED);
            return;
        }
        MoveOtherHandles(*file);
    }
    for (uint16_t i = 0; i < cpu.CX; i++) {
        writeStaging[i] = MemRead8(cpu.DS, static_cast<uint16_t>(cpu.DX + i));
    }
    // A stream opened for update must be positioned between a read and a write.
    std::fseek(file->hostFile, 0, SEEK_CUR);
    if (file->staged && CrashDue()) {
        // The fault test's crash comes halfway through the write, as a real one may.
        std::fwrite(writeStaging, 1, cpu.CX / 2u, file->hostFile);
        std::fflush(file->hostFile);
        CrashHostProcess();
    }
    size_t written = std::fwrite(writeStaging, 1, cpu.CX, file->hostFile);
    // Flushed at once, so that what the game saved survives whatever happens to this process.
    int flushFailed = std::fflush(file->hostFile) != 0;
    if (written != cpu.CX || flushFailed) {
        // The file no longer holds what the game wrote (a full disk, say): it never takes its
        // target's place, whatever the game writes after.
        for (DosFile& other : DosFiles.slots) {
            if (other.staged && std::strcmp(other.stagedName, file->stagedName) == 0) {
                other.writeFailed = 1;
            }
        }
    }
    if (cpu.CX != 0 && (written == 0 || flushFailed)) {
        // The host refused the write (a file opened read only, say): DOS reports that as
        // access denied, not as a success.
        std::clearerr(file->hostFile);
        Fail(cpu, DOS_ACCESS_DENIED);
        return;
    }
    std::clearerr(file->hostFile);
    cpu.AX = static_cast<uint16_t>(written);
    Succeed(cpu);
}

void DeleteFile(CpuState& cpu) {
    char name[DOS_NAME_MAX + 1];
    ReadDosName(cpu, name);
    const char* base = DosBaseName(name);
    std::string path;
    // Only the settings folder: the game folder and the pack are never changed.
    if (!HostFileNameSafe(base) || HostSettingsFolder()[0] == '\0' ||
        !FindFolderFile(HostSettingsFolder(), base, &path) || !RemoveHostFile(path)) {
        Fail(cpu, DOS_FILE_NOT_FOUND);
        return;
    }
    Succeed(cpu);
}

void SeekFile(CpuState& cpu) {
    DosFile* file = FileOfHandle(cpu.BX);
    if (file == nullptr) {
        Fail(cpu, DOS_INVALID_HANDLE);
        return;
    }
    int32_t offset = static_cast<int32_t>(static_cast<uint32_t>(cpu.CX) << 16 | cpu.DX);
    uint8_t origin = Low(cpu.AX);
    int64_t position = 0;
    if (file->hostFile != nullptr) {
        int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
        if (std::fseek(file->hostFile, offset, whence) != 0) {
            Fail(cpu, DOS_SEEK_ERROR);
            return;
        }
        position = std::ftell(file->hostFile);
    } else {
        int64_t base = origin == 0   ? 0
                       : origin == 1 ? static_cast<int64_t>(file->packPosition)
                                     : static_cast<int64_t>(file->packSize);
        // Pack entries are below 4 GB, so this is the signed 32-bit sum.
        position =
            static_cast<int32_t>(static_cast<uint32_t>(base) + static_cast<uint32_t>(offset));
        if (position >= 0) {
            file->packPosition = static_cast<uint64_t>(position);
        }
    }
    if (position < 0) {
        Fail(cpu, DOS_SEEK_ERROR);
        return;
    }
    cpu.AX = static_cast<uint16_t>(position);
    cpu.DX = static_cast<uint16_t>(position >> 16);
    Succeed(cpu);
}

void AllocateMemory(CpuState& cpu) {
    DosArena& arena = DosMemory;
    uint32_t largest = 0;
    for (int i = 1; i <= arena.count; i++) {
        const DosArenaBlock& below = arena.blocks[i - 1];
        uint32_t candidate = static_cast<uint32_t>(below.segment) + below.paragraphs + 1;
        uint32_t limit = i < arena.count ? arena.blocks[i].segment - 1u : arena.top;
        uint32_t free = limit > candidate ? limit - candidate : 0;
        // A gap exists only where its first paragraph lies below the limit: past the last
        // block that owns all memory up to the top there is none, not even for 0 paragraphs.
        int gap = candidate <= limit;
        if (gap && free >= cpu.BX && arena.count < DOS_ARENA_BLOCKS) {
            for (int j = arena.count; j > i; j--) {
                arena.blocks[j] = arena.blocks[j - 1];
            }
            arena.blocks[i] = DosArenaBlock{static_cast<uint16_t>(candidate), cpu.BX};
            arena.count++;
            cpu.AX = static_cast<uint16_t>(candidate);
            Succeed(cpu);
            return;
        }
        if (free > largest) {
            largest = free;
        }
    }
    cpu.BX = static_cast<uint16_t>(largest);
    Fail(cpu, DOS_INSUFFICIENT_MEMORY);
}

int FindBlock(uint16_t segment) {
    for (int i = 0; i < DosMemory.count; i++) {
        if (DosMemory.blocks[i].segment == segment) {
            return i;
        }
    }
    return -1;
}

void FreeMemory(CpuState& cpu) {
    int index = FindBlock(cpu.ES);
    if (index <= 0) {
        Fail(cpu, DOS_INVALID_BLOCK); // unknown, or the program's own block
        return;
    }
    for (int j = index; j + 1 < DosMemory.count; j++) {
        DosMemory.blocks[j] = DosMemory.blocks[j + 1];
    }
    DosMemory.count--;
    Succeed(cpu);
}

void ResizeMemory(CpuState& cpu) {
    int index = FindBlock(cpu.ES);
    if (index < 0) {
        Fail(cpu, DOS_INVALID_BLOCK);
        return;
    }
    uint32_t limit =
        index + 1 < DosMemory.count ? DosMemory.blocks[index + 1].segment - 1u : DosMemory.top;
    uint32_t segment = DosMemory.blocks[index].segment;
    // Never past the top of conventional memory, even for a block that starts at it.
    uint32_t max = limit > segment ? limit - segment : 0;
    if (cpu.BX > max) {
        cpu.BX = static_cast<uint16_t>(max);
        Fail(cpu, DOS_INSUFFICIENT_MEMORY);
        return;
    }
    DosMemory.blocks[index].paragraphs = cpu.BX;
    Succeed(cpu);
}

void PrintString(CpuState& cpu) {
    size_t length = 0;
    while (length < DOS_TEXT_MAX) {
        uint8_t c = MemRead8(cpu.DS, static_cast<uint16_t>(cpu.DX + length));
        if (c == '$') {
            break;
        }
        DosText.last[length++] = static_cast<char>(c);
    }
    DosText.last[length] = '\0';
    std::fprintf(stderr, "DOS: %s\n", DosText.last);
}

std::tm LocalNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (const std::tm* t = std::localtime(&now)) {
        local = *t;
    }
    return local;
}

} // namespace

void DosReset() {
    // Nothing of an earlier program survives a start: its end, its last text, its files.
    DosCommon.programEnded = 0;
    DosText.last[0] = '\0';
    DosCloseFiles();
    // A run that was killed left its files beside their targets; they are of no use to anyone.
    // Until this process has started one, a file under its own id is from an earlier run.
    RemoveLeftoverStagedFiles(HostSettingsFolder(), saves.stagedCount == 0);
}

void DosCloseFiles() {
    // In slot order, each slot emptied once closed: the last handle on a staged file commits it.
    for (DosFile& file : DosFiles.slots) {
        CloseSlot(file);
        file = DosFile{};
    }
}

void DosCrashAtSaveStep(uint64_t step) {
    saves.crashStep = step;
}

void DosArenaInit(uint16_t programSegment, uint16_t topSegment) {
    DosMemory = DosArena{};
    DosMemory.blocks[0] =
        DosArenaBlock{programSegment, static_cast<uint16_t>(topSegment - programSegment)};
    DosMemory.count = 1;
    DosMemory.top = topSegment;
}

const char* LastDosText() {
    return DosText.last;
}

uint64_t DosFilePosition(const DosFile& file) {
    if (file.hostFile != nullptr) {
        long position = std::ftell(file.hostFile);
        return position > 0 ? static_cast<uint64_t>(position) : 0;
    }
    return file.packPosition;
}

int DosReopenFile(DosFile& file, uint64_t position, const DosFile* reopened, int reopenedCount) {
    file.hostFile = nullptr;
    file.packData = nullptr;
    file.staged = 0;
    file.stagedName[0] = '\0';
    if (!HostFileNameSafe(file.name)) {
        return 0;
    }
    if (file.folder == DOS_FOLDER_PACK) {
        if (file.writable || !GamePackFind(file.name, &file.packData, &file.packSize)) {
            file.packData = nullptr;
            return 0;
        }
        file.packPosition = position;
        return 1;
    }
    // The game folder is never written.
    if (file.folder == DOS_FOLDER_GAME && file.writable) {
        return 0;
    }
    const char* mode = file.writable ? "r+b" : "rb";
    if (file.folder == DOS_FOLDER_SETTINGS) {
        // Open as the new machine's other handles of the name are, or, when the running game is
        // writing that file, on a copy of what it has written so far: the running game's file
        // takes its target's place only when that game stops, after this one has opened.
        const DosFile* earlier = StagedHandle(reopened, reopenedCount, file.name);
        const DosFile* running = StagedHandle(DosFiles.slots, DOS_FILE_SLOTS, file.name);
        if (earlier != nullptr || running != nullptr) {
            std::string source = running != nullptr ? SettingsPath(running->stagedName) : "";
            int open =
                earlier != nullptr ? JoinStaged(file, *earlier, mode) : StageNewFile(file, &source);
            if (!open || position > static_cast<uint64_t>(LONG_MAX) ||
                std::fseek(file.hostFile, static_cast<long>(position), SEEK_SET) != 0) {
                DosDropFile(file);
                return 0;
            }
            return 1;
        }
    }
    const char* folder = file.folder == DOS_FOLDER_SETTINGS ? HostSettingsFolder()
                         : file.folder == DOS_FOLDER_GAME   ? HostGameFolder()
                                                            : "";
    std::string path;
    // A file that was created is opened again without emptying it: it holds what the program
    // wrote, and that belongs to the user.
    file.hostFile = OpenInFolder(folder, file.name, mode, &path);
    if (file.hostFile == nullptr) {
        return 0;
    }
    if (position > static_cast<uint64_t>(LONG_MAX) ||
        std::fseek(file.hostFile, static_cast<long>(position), SEEK_SET) != 0) {
        std::fclose(file.hostFile);
        file.hostFile = nullptr;
        return 0;
    }
    return 1;
}

void DosDropFile(DosFile& file) {
    if (file.hostFile != nullptr) {
        std::fclose(file.hostFile);
    }
    // A copy made for it is removed (another file of the same machine that shares it finds it
    // gone, which is as well: that machine never runs either).
    if (file.staged) {
        RemoveHostFile(SettingsPath(file.stagedName));
    }
    file = DosFile{};
}

namespace {

void EndProgram(CpuState&) {
    HaltMachine(); // the exit code is of no use to anyone here
}

void CheckInputStatus(CpuState& cpu) {
    cpu.AX &= 0xFF00; // no key waiting: the game reads keys through int 16h
}

void SelectDrive(CpuState& cpu) {
    cpu.AX = static_cast<uint16_t>((cpu.AX & 0xFF00) | 0x1A); // 26 drives
}

void CurrentDrive(CpuState& cpu) {
    cpu.AX = static_cast<uint16_t>((cpu.AX & 0xFF00) | 0x02); // C:
}

void Ignore(CpuState&) {}

void SetVector(CpuState& cpu) {
    uint16_t vector = static_cast<uint16_t>(Low(cpu.AX) * 4);
    MemWrite8(0, vector, Low(cpu.DX));
    MemWrite8(0, static_cast<uint16_t>(vector + 1), High(cpu.DX));
    MemWrite8(0, static_cast<uint16_t>(vector + 2), Low(cpu.DS));
    MemWrite8(0, static_cast<uint16_t>(vector + 3), High(cpu.DS));
}

void GetDate(CpuState& cpu) {
    std::tm now = LocalNow();
    cpu.CX = static_cast<uint16_t>(now.tm_year + 1900);
    cpu.DX = static_cast<uint16_t>((now.tm_mon + 1) << 8 | now.tm_mday);
    cpu.AX = static_cast<uint16_t>((cpu.AX & 0xFF00) | now.tm_wday);
}

void GetTime(CpuState& cpu) {
    std::tm now = LocalNow();
    cpu.CX = static_cast<uint16_t>(now.tm_hour << 8 | now.tm_min);
    cpu.DX = static_cast<uint16_t>(now.tm_sec << 8);
}

void GetVersion(CpuState& cpu) {
    cpu.AX = 0x0005; // DOS 5.0
    cpu.BX = 0;
    cpu.CX = 0;
}

void GetVector(CpuState& cpu) {
    uint16_t vector = static_cast<uint16_t>(Low(cpu.AX) * 4);
    cpu.BX = MemRead16(0, vector);
    cpu.ES = MemRead16(0, static_cast<uint16_t>(vector + 2));
}

void FileAttributes(CpuState& cpu) {
    cpu.CX = 0x0020; // archive
    Succeed(cpu);
}

void DeviceInformation(CpuState& cpu) {
    cpu.DX = 0x0080; // a character device
    Succeed(cpu);
}

void CurrentDirectory(CpuState& cpu) {
    MemWrite8(cpu.DS, cpu.SI, 0); // the root
    Succeed(cpu);
}

struct DosFunction {
    uint8_t ah;
    void (*handler)(CpuState& cpu);
};

//   AH        service
//   00h, 4Ch  end the program
//   09h       print a $-terminated string
//   0Bh-1Ah   console status, drives, disk transfer address
//   25h, 35h  set and get an interrupt vector
//   2Ah, 2Ch  date and time
//   30h       version
//   3Bh-47h   folders and files
//   48h-4Ah   memory blocks
constexpr DosFunction DOS_FUNCTIONS[] = {
    {0x00, EndProgram},       {0x09, PrintString},    {0x0B, CheckInputStatus},
    {0x0E, SelectDrive},      {0x19, CurrentDrive},   {0x1A, Ignore},
    {0x25, SetVector},        {0x2A, GetDate},        {0x2C, GetTime},
    {0x30, GetVersion},       {0x35, GetVector},      {0x3B, Succeed},
    {0x3C, CreateFile},       {0x3D, OpenFile},       {0x3E, CloseFile},
    {0x3F, ReadFile},         {0x40, WriteFile},      {0x41, DeleteFile},
    {0x42, SeekFile},         {0x43, FileAttributes}, {0x44, DeviceInformation},
    {0x47, CurrentDirectory}, {0x48, AllocateMemory}, {0x49, FreeMemory},
    {0x4A, ResizeMemory},     {0x4C, EndProgram},
};

// Whether the call reaches beyond the machine: it prints, ends the program, changes the set of
// open files or a file on the disk, or reads or moves in a file on the host's side (whose
// position is the host's, not a record's). Reads and moves in a game pack's entries stay inside.
bool ReachesOutside(const CpuState& cpu) {
    switch (High(cpu.AX)) {
    case 0x00:
    case 0x09:
    case 0x3C:
    case 0x3D:
    case 0x3E:
    case 0x40:
    case 0x41:
    case 0x4C:
        return true;
    case 0x3F:
    case 0x42: {
        const DosFile* file = FileOfHandle(cpu.BX);
        return file != nullptr && file->hostFile != nullptr;
    }
    default:
        for (const DosFunction& known : DOS_FUNCTIONS) {
            if (known.ah == High(cpu.AX)) {
                return false;
            }
        }
        return true; // its "not handled" line
    }
}

} // namespace

void DosService(CpuState& cpu) {
    if (ReachesOutside(cpu) && !OutsideEffectAllowed()) {
        return;
    }
    if (DosLogEnabled()) {
        std::fprintf(stderr, "int21 ax=%04x bx=%04x cx=%04x dx=%04x\n", cpu.AX, cpu.BX, cpu.CX,
                     cpu.DX);
    }
    uint8_t function = High(cpu.AX);
    for (const DosFunction& known : DOS_FUNCTIONS) {
        if (known.ah == function) {
            known.handler(cpu);
            return;
        }
    }
    std::fprintf(stderr, "int 21h ah=%02x not handled (at %04x:%04x)\n", function, cpu.startCS,
                 cpu.startIP);
    SetFrameFlag(cpu, FLAG_CF);
}

bool DosMemoryStateValid(const DosArena& arena) {
    return arena.count >= 0 && arena.count <= DOS_ARENA_BLOCKS;
}

bool DosTextStateValid(const DosTextState& text) {
    return std::memchr(text.last, 0, sizeof text.last) != nullptr;
}

// Field numbers are never used again for another field (state_fields.h).
void DosMemoryStateFields(StateFields& fields, DosArena& arena) {
    fields.Field(1, arena.count);
    fields.Field(2, arena.top);
    // Block b: fields 100h x (b + 1) + 1 on.
    for (int b = 0; b < DOS_ARENA_BLOCKS; b++) {
        DosArenaBlock& block = arena.blocks[b];
        const int base = 0x100 * (b + 1);
        fields.Field(base + 1, block.segment);
        fields.Field(base + 2, block.paragraphs);
    }
}

void DosTextStateFields(StateFields& fields, DosTextState& text) {
    fields.Bytes(1, text.last, sizeof text.last);
}
