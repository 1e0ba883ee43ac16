#include "dos/dos_services.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "dos/dos_common.h"
#include "dos/host_files.h"
#include "dos/loader.h"
#include "machine/host_interface.h"

DosFileTable DosFiles;
DosArena DosMemory;
DosTextState DosText;

namespace {

constexpr size_t DOS_NAME_MAX = 127;
constexpr size_t DOS_TEXT_MAX = DOS_TEXT_BYTES - 1;
constexpr size_t STAGING_BYTES = 65536;

uint8_t readStaging[STAGING_BYTES];
uint8_t writeStaging[STAGING_BYTES];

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

// Creates or truncates a file of the folder: an existing file of that name in any case, else
// a new one with the name as the game gave it.
std::FILE* CreateInFolder(const char* folder, const char* baseName, std::string* path) {
    if (folder[0] == '\0') {
        return nullptr;
    }
    if (!FindFolderFile(folder, baseName, path)) {
        *path = std::string(folder) + "/" + baseName;
    }
    return OpenHostFile(*path, "w+b");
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

// A file that only the game folder holds, opened to be changed: the game changes a copy of it
// in the settings folder, so that the user's game folder stays as it was installed (and a
// read-only one still works). The copy takes the name as the game gave it.
std::FILE* OpenCopyForUpdate(const std::string& original, const char* baseName, DosFile& file) {
    const char* settings = HostSettingsFolder();
    if (settings[0] == '\0') {
        return nullptr;
    }
    std::string copy = std::string(settings) + "/" + baseName;
    if (!CopyHostFile(original, copy)) {
        return nullptr;
    }
    std::FILE* opened = OpenHostFile(copy, "r+b");
    if (opened != nullptr) {
        NoteWhere(file, DOS_FOLDER_SETTINGS, copy, 1);
    }
    return opened;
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
    if (HostFileNameSafe(base)) {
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
                file.hostFile = OpenCopyForUpdate(original, base, file);
            } else if (inGameFolder) {
                file.hostFile = OpenHostFile(original, "rb");
                if (file.hostFile != nullptr) {
                    NoteWhere(file, DOS_FOLDER_GAME, original, 0);
                }
            }
        }
    }
    if (DosCommon.dosLog) {
        const char* result = file.packData   ? "pack"
                             : file.hostFile ? "ok"
                             : inGameFolder  ? "denied"
                                             : "missing";
        std::fprintf(stderr, "open %s -> %s\n", name, result);
    }
    if (!SlotInUse(file)) {
        // A file that is there but could not be copied for changing is refused, as DOS
        // refuses a read-only file opened for writing.
        Fail(cpu, inGameFolder ? DOS_ACCESS_DENIED : DOS_FILE_NOT_FOUND);
        return;
    }
    cpu.AX = static_cast<uint16_t>(slot + DOS_FIRST_FILE_HANDLE);
    Succeed(cpu);
}

void CreateFile(CpuState& cpu) {
    char name[DOS_NAME_MAX + 1];
    int slot = ClaimSlot(cpu, name);
    if (slot < 0) {
        return;
    }
    DosFile& file = DosFiles.slots[slot];
    const char* base = DosBaseName(name);
    if (HostFileNameSafe(base)) {
        std::string path;
        file.hostFile = CreateInFolder(HostSettingsFolder(), base, &path);
        if (file.hostFile != nullptr) {
            NoteWhere(file, DOS_FOLDER_SETTINGS, path, 1);
        } else if (HostGameFolder()[0] != '\0') {
            file.hostFile = CreateInFolder(HostGameFolder(), base, &path);
            if (file.hostFile != nullptr) {
                NoteWhere(file, DOS_FOLDER_GAME, path, 1);
            }
        }
    }
    if (DosCommon.dosLog) {
        std::fprintf(stderr, "create %s -> %s\n", name, file.hostFile ? "ok" : "failed");
    }
    if (file.hostFile == nullptr) {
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
    if (file->hostFile != nullptr) {
        std::fclose(file->hostFile);
    }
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
    if (file == nullptr || file->hostFile == nullptr) {
        Fail(cpu, DOS_ACCESS_DENIED);
        return;
    }
    for (uint16_t i = 0; i < cpu.CX; i++) {
        writeStaging[i] = MemRead8(cpu.DS, static_cast<uint16_t>(cpu.DX + i));
    }
    // A stream opened for update must be positioned between a read and a write.
    std::fseek(file->hostFile, 0, SEEK_CUR);
    size_t written = std::fwrite(writeStaging, 1, cpu.CX, file->hostFile);
    // Flushed at once, so that what the game saved survives whatever happens to this process.
    int flushFailed = std::fflush(file->hostFile) != 0;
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
    for (DosFile& file : DosFiles.slots) {
        if (file.hostFile != nullptr) {
            std::fclose(file.hostFile);
        }
        file = DosFile{};
    }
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

int DosReopenFile(DosFile& file, uint64_t position) {
    file.hostFile = nullptr;
    file.packData = nullptr;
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
    const char* folder = file.folder == DOS_FOLDER_SETTINGS ? HostSettingsFolder()
                         : file.folder == DOS_FOLDER_GAME   ? HostGameFolder()
                                                            : "";
    std::string path;
    // A file that was created is opened again without emptying it: it holds what the program
    // wrote, and that belongs to the user.
    file.hostFile = OpenInFolder(folder, file.name, file.writable ? "r+b" : "rb", &path);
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

} // namespace

void DosService(CpuState& cpu) {
    if (DosCommon.dosLog) {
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
