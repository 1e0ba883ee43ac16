#include "dos/loader.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cpu/cpu.h"
#include "cpu/frame_step.h"
#include "devices/ports.h"
#include "devices/vga.h"
#include "dos/dos_services.h"
#include "dos/host_files.h"
#include "host/host_primitives.h"
#include "sound/sound_blaster.h"
#include "sound/sound_hooks.h"
#include "translated/block_runtime.h"

GamePackDirectory GamePack;

namespace {

const char* const kNotFoundText = "ZUB.EXE was not found in\n%s";
const char* const kDamagedText = "ZUB.EXE is damaged or not the expected version.";
const char* const kTruncatedText = "ZUB.EXE is truncated.";
const char* const kNoFitText = "ZUB.EXE does not fit in memory.";

// MZ header: byte offsets of the words the loader uses.
constexpr uint32_t MZ_LAST_PAGE_BYTES = 2;
constexpr uint32_t MZ_PAGES = 4;
constexpr uint32_t MZ_RELOCATION_COUNT = 6;
constexpr uint32_t MZ_HEADER_PARAGRAPHS = 8;
constexpr uint32_t MZ_MIN_EXTRA_PARAGRAPHS = 10;
constexpr uint32_t MZ_INITIAL_SS = 14;
constexpr uint32_t MZ_INITIAL_SP = 16;
constexpr uint32_t MZ_INITIAL_IP = 20;
constexpr uint32_t MZ_INITIAL_CS = 22;
constexpr uint32_t MZ_RELOCATION_OFFSET = 24;
constexpr uint64_t MZ_MIN_FILE_BYTES = 64;

constexpr uint32_t LOAD_LINEAR = static_cast<uint32_t>(PROGRAM_LOAD_SEGMENT) * 16;
constexpr uint32_t PROGRAM_TOP_LINEAR = static_cast<uint32_t>(PROGRAM_TOP_SEGMENT) * 16;
constexpr uint32_t ROM_STUB_LINEAR = 0xF0000;
constexpr uint32_t MODEL_BYTE_LINEAR = 0xFFFFE;
constexpr uint8_t MODEL_BYTE = 0xFC;
constexpr uint8_t HOST_TRAP_OPCODE = 0xF1;
constexpr uint8_t IRET_OPCODE = 0xCF;
constexpr uint8_t NOP_OPCODE = 0x90;

struct BiosDataValue {
    uint32_t linear;
    uint32_t width;
    uint16_t value;
};

const BiosDataValue kBiosData[] = {
    {0x410, 2, 0x0026}, // equipment word
    {0x413, 2, 0x0280}, // 640 KB of conventional memory
    {0x41A, 1, 0x1E},   // keyboard buffer head
    {0x41C, 1, 0x1E},   // keyboard buffer tail
    {0x449, 1, 0x03},   // video mode 3
    {0x44A, 1, 0x50},   // 80 text columns
    {0x463, 2, 0x03D4}, // CRT controller port
    {0x480, 1, 0x1E},   // keyboard buffer start offset
    {0x482, 1, 0x3E},   // keyboard buffer end offset
    {0x484, 1, 0x18},   // text rows minus one
};

// The environment strings, each NUL-terminated, then the empty string that ends them, the
// count of strings that follow and the program's path.
const char kEnvironmentVariables[] = "COMSPEC=C:\\COMMAND.COM\0PATH=C:\\\0BLASTER=A220 I7 D1 T3\0";
const char kProgramPath[] = "C:\\ZUB\\ZUB.EXE";

void SetErrorText(char* errorText, size_t errorSize, const char* format, ...) {
    if (errorText == nullptr || errorSize == 0) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::vsnprintf(errorText, errorSize, format, args);
    va_end(args);
}

uint16_t ReadWord(const uint8_t* bytes, uint64_t offset) {
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

uint32_t ReadLong(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

void WriteWord(uint32_t linear, uint16_t value) {
    GuestMemory[linear] = static_cast<uint8_t>(value);
    GuestMemory[linear + 1] = static_cast<uint8_t>(value >> 8);
}

// The executable's bytes, freed on every path out of StartMachine.
struct FileBuffer {
    uint8_t* bytes = nullptr;
    uint64_t size = 0;
    ~FileBuffer() { std::free(bytes); }
};

// A buffer of at least one byte, so that an empty file still has one.
uint8_t* AllocateFileBuffer(uint64_t size) {
    if (size > SIZE_MAX) {
        return nullptr;
    }
    return static_cast<uint8_t*>(std::malloc(size > 0 ? static_cast<size_t>(size) : 1));
}

int ReadFromPack(const char* name, FileBuffer* file) {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    if (!GamePackFind(name, &data, &size)) {
        return 0;
    }
    uint8_t* bytes = AllocateFileBuffer(size);
    if (bytes == nullptr) {
        return 0;
    }
    if (size > 0) {
        std::memcpy(bytes, data, static_cast<size_t>(size));
    }
    file->bytes = bytes;
    file->size = size;
    return 1;
}

int ReadFromGameFolder(const char* name, FileBuffer* file) {
    std::string path;
    if (!FindFolderFile(HostGameFolder(), name, &path)) {
        return 0;
    }
    std::FILE* stream = OpenHostFile(path, "rb");
    if (stream == nullptr) {
        return 0;
    }
    int ok = 0;
    long end = -1;
    if (std::fseek(stream, 0, SEEK_END) == 0) {
        end = std::ftell(stream);
    }
    if (end >= 0 && std::fseek(stream, 0, SEEK_SET) == 0) {
        uint64_t size = static_cast<uint64_t>(end);
        uint8_t* bytes = AllocateFileBuffer(size);
        if (bytes != nullptr) {
            if (std::fread(bytes, 1, static_cast<size_t>(size), stream) == size) {
                file->bytes = bytes;
                file->size = size;
                ok = 1;
            } else {
                std::free(bytes);
            }
        }
    }
    std::fclose(stream);
    return ok;
}

int ReadExecutable(FileBuffer* file) {
    static const char* const kNames[] = {"ZUB.EXE", "ZUB1.EXE"};
    for (const char* name : kNames) {
        if (ReadFromPack(name, file) || ReadFromGameFolder(name, file)) {
            return 1;
        }
    }
    return 0;
}

// What the header says about the program, once checked.
struct ProgramLayout {
    uint32_t headerBytes = 0;
    uint32_t loadBytes = 0;
    uint32_t relocationCount = 0;
    uint32_t relocationOffset = 0;
};

// Checks the header and every relocation before anything is written. Returns the message of
// the first failure, or null.
const char* CheckExecutable(const FileBuffer& file, ProgramLayout* layout) {
    const uint8_t* bytes = file.bytes;
    if (file.size < MZ_MIN_FILE_BYTES || bytes[0] != 'M' || bytes[1] != 'Z') {
        return kDamagedText;
    }

    // Pages - 1 wraps as a 32-bit count, so a header of 0 pages asks for far more than any
    // file holds; the product is taken in 64 bits so it cannot wrap back to a small size.
    uint32_t pagesBeforeLast = static_cast<uint32_t>(ReadWord(bytes, MZ_PAGES)) - 1;
    uint32_t lastPageBytes = ReadWord(bytes, MZ_LAST_PAGE_BYTES);
    if (lastPageBytes == 0) {
        lastPageBytes = 512;
    }
    uint64_t imageBytes = static_cast<uint64_t>(pagesBeforeLast) * 512 + lastPageBytes;
    if (imageBytes > file.size) {
        return kTruncatedText;
    }

    uint32_t headerBytes =
        (static_cast<uint32_t>(ReadWord(bytes, MZ_HEADER_PARAGRAPHS)) * 16) & 0xFFFF;
    if (headerBytes > imageBytes) {
        return kDamagedText;
    }
    uint64_t loadBytes = imageBytes - headerBytes;
    uint64_t extraBytes = static_cast<uint64_t>(ReadWord(bytes, MZ_MIN_EXTRA_PARAGRAPHS)) * 16;
    if (extraBytes + LOAD_LINEAR + loadBytes > PROGRAM_TOP_LINEAR) {
        return kNoFitText;
    }

    uint32_t relocationCount = ReadWord(bytes, MZ_RELOCATION_COUNT);
    uint32_t relocationOffset = ReadWord(bytes, MZ_RELOCATION_OFFSET);
    if (relocationCount > 0 &&
        static_cast<uint64_t>(relocationOffset) + 4ull * relocationCount > file.size) {
        return kDamagedText;
    }
    for (uint32_t i = 0; i < relocationCount; i++) {
        uint64_t entry = relocationOffset + 4ull * i;
        uint32_t offset = ReadWord(bytes, entry);
        uint32_t segment = ReadWord(bytes, entry + 2);
        uint32_t target = (segment + PROGRAM_LOAD_SEGMENT) * 16 + offset;
        if (target + 1 >= GUEST_MEMORY_BYTES) {
            return kDamagedText;
        }
    }

    layout->headerBytes = headerBytes;
    layout->loadBytes = static_cast<uint32_t>(loadBytes);
    layout->relocationCount = relocationCount;
    layout->relocationOffset = relocationOffset;
    return nullptr;
}

void WriteVectorsAndStubs() {
    // Straight into the array: the ROM is read-only for the guest, not for the machine.
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t stub = ROM_STUB_LINEAR + 4 * n;
        GuestMemory[stub + 0] = HOST_TRAP_OPCODE;
        GuestMemory[stub + 1] = static_cast<uint8_t>(n);
        GuestMemory[stub + 2] = IRET_OPCODE;
        GuestMemory[stub + 3] = NOP_OPCODE;
        WriteWord(4 * n, static_cast<uint16_t>(4 * n));
        WriteWord(4 * n + 2, 0xF000);
    }
}

void WriteBiosData() {
    for (const BiosDataValue& item : kBiosData) {
        if (item.width == 2) {
            WriteWord(item.linear, item.value);
        } else {
            GuestMemory[item.linear] = static_cast<uint8_t>(item.value);
        }
    }
    GuestMemory[MODEL_BYTE_LINEAR] = MODEL_BYTE;
}

void LoadProgram(const FileBuffer& file, const ProgramLayout& layout) {
    std::memcpy(&GuestMemory[LOAD_LINEAR], file.bytes + layout.headerBytes, layout.loadBytes);
    for (uint32_t i = 0; i < layout.relocationCount; i++) {
        uint64_t entry = layout.relocationOffset + 4ull * i;
        uint32_t offset = ReadWord(file.bytes, entry);
        uint32_t segment = ReadWord(file.bytes, entry + 2);
        uint32_t target = (segment + PROGRAM_LOAD_SEGMENT) * 16 + offset;
        uint16_t word = static_cast<uint16_t>(GuestMemory[target] | (GuestMemory[target + 1] << 8));
        WriteWord(target, static_cast<uint16_t>(word + PROGRAM_LOAD_SEGMENT));
    }
}

void WriteEnvironmentAndPsp() {
    uint32_t environment = static_cast<uint32_t>(ENVIRONMENT_SEGMENT) * 16;
    // The array's own terminating NUL is the empty string that ends the variables.
    std::memcpy(&GuestMemory[environment], kEnvironmentVariables, sizeof(kEnvironmentVariables));
    uint32_t count = environment + sizeof(kEnvironmentVariables);
    WriteWord(count, 1);
    std::memcpy(&GuestMemory[count + 2], kProgramPath, sizeof(kProgramPath));

    uint32_t psp = static_cast<uint32_t>(PROGRAM_PSP_SEGMENT) * 16;
    GuestMemory[psp + 0x00] = 0xCD; // INT 20h
    GuestMemory[psp + 0x01] = 0x20;
    WriteWord(psp + 0x02, PROGRAM_TOP_SEGMENT);
    WriteWord(psp + 0x2C, ENVIRONMENT_SEGMENT);
    GuestMemory[psp + 0x80] = 0x00; // empty command tail
    GuestMemory[psp + 0x81] = 0x0D;
}

// The debug switches of the translated code and the sound hooks, taken at every machine start.
struct StartSwitches {
    int interpreterOnly;  // ZUB_INTERP: no program check, no blocks
    const char* dumpPath; // ZUB_DUMPIMG: the loaded image goes to this file; null for none
    int soundLog;         // ZUB_SNDLOG: a line per sound-driver call and per effect
};

StartSwitches ReadStartSwitches() {
    return StartSwitches{std::getenv("ZUB_INTERP") != nullptr, std::getenv("ZUB_DUMPIMG"),
                         std::getenv("ZUB_SNDLOG") != nullptr};
}

void SetStartRegisters(const FileBuffer& file) {
    const uint8_t* bytes = file.bytes;
    Cpu.CS = static_cast<uint16_t>(ReadWord(bytes, MZ_INITIAL_CS) + PROGRAM_LOAD_SEGMENT);
    Cpu.IP = ReadWord(bytes, MZ_INITIAL_IP);
    Cpu.SS = static_cast<uint16_t>(ReadWord(bytes, MZ_INITIAL_SS) + PROGRAM_LOAD_SEGMENT);
    Cpu.SP = ReadWord(bytes, MZ_INITIAL_SP);
    Cpu.DS = PROGRAM_PSP_SEGMENT;
    Cpu.ES = PROGRAM_PSP_SEGMENT;
    Cpu.FLAGS = FLAG_IF | 0x0002;
}

} // namespace

int StartMachine(char* errorText, size_t errorSize) {
    std::memset(GuestMemory, 0, sizeof(GuestMemory));
    ResetCpu(Cpu);

    FileBuffer file;
    if (!ReadExecutable(&file)) {
        SetErrorText(errorText, errorSize, kNotFoundText, HostGameFolder());
        return 0;
    }
    ProgramLayout layout;
    if (const char* failure = CheckExecutable(file, &layout)) {
        SetErrorText(errorText, errorSize, "%s", failure);
        return 0;
    }

    WriteVectorsAndStubs();
    WriteBiosData();
    LoadProgram(file, layout);
    WriteEnvironmentAndPsp();
    SetStartRegisters(file);

    // The devices and services start over, in this order:
    VgaReset();
    SbReset(); // the DSP, the audio timeline and the OPL2 chip (DMA registers stay)
    DosReset();
    DosArenaInit(PROGRAM_PSP_SEGMENT, PROGRAM_TOP_SEGMENT);
    PitStartChannel0();  // channels 1 and 2 keep their state
    MachineClockStart();
    portLog = std::getenv("ZUB_PORTLOG") != nullptr;
    const StartSwitches switches = ReadStartSwitches();
    InitBlockRuntime(switches.interpreterOnly ? 0 : 1, switches.dumpPath);
    RegisterSoundHooks(switches.soundLog); // after InitBlockRuntime, which empties the hook table
    // The key ring, the interrupt controller and the game-ended flag are not touched.
    return 1;
}

int GamePackOpen(const uint8_t* bytes, uint64_t length) {
    GamePack.count = 0;
    if (bytes == nullptr || length < 8) {
        return 0;
    }
    if (std::memcmp(bytes, "P2PK", 4) != 0) {
        return 0;
    }
    uint32_t count = ReadLong(bytes + 4);
    if (count > GAME_PACK_MAX_ENTRIES || 8 + 24ull * count > length) {
        return 0;
    }
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t* entry = bytes + 8 + 24 * i;
        uint64_t offset = ReadLong(entry + 16);
        uint64_t size = ReadLong(entry + 20);
        if (offset > length || size > length - offset) {
            return 0;
        }
        GamePackEntry& accepted = GamePack.entries[i];
        std::memcpy(accepted.name, entry, 15);
        accepted.name[15] = '\0';
        accepted.data = bytes + offset;
        accepted.size = size;
    }
    GamePack.count = count;
    return 1;
}

int GamePackFind(const char* name, const uint8_t** data, uint64_t* size) {
    if (name == nullptr) {
        return 0;
    }
    const char* base = name;
    for (const char* p = name; *p != '\0'; p++) {
        if (*p == '/' || *p == ':' || *p == '\\') {
            base = p + 1;
        }
    }
    // An empty base name ("", "C:\GAME\") names no file, even in a pack that has an entry
    // without a name.
    size_t baseLength = std::strlen(base);
    if (baseLength == 0) {
        return 0;
    }
    for (uint32_t i = 0; i < GamePack.count; i++) {
        const GamePackEntry& entry = GamePack.entries[i];
        if (std::strlen(entry.name) != baseLength) {
            continue;
        }
        size_t k = 0;
        while (k < baseLength && AsciiUpper(entry.name[k]) == AsciiUpper(base[k])) {
            k++;
        }
        if (k == baseLength) {
            if (data != nullptr) {
                *data = entry.data;
            }
            if (size != nullptr) {
                *size = entry.size;
            }
            return 1;
        }
    }
    return 0;
}

int GamePackPresent() {
    return GamePack.count >= 1 ? 1 : 0;
}
