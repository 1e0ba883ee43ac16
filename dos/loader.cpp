#include "dos/loader.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/host_calls.h"
#include "cpu/cpu.h"
#include "dos/game_pack.h"
#include "dos/host_files.h"

namespace {

const char* const NOT_FOUND_TEXT = "ZUB.EXE was not found in\n%s";
const char* const DAMAGED_TEXT = "ZUB.EXE is damaged or not the expected version.";
const char* const TRUNCATED_TEXT = "ZUB.EXE is truncated.";
const char* const NO_FIT_TEXT = "ZUB.EXE does not fit in memory.";
const char* const NO_FOLDER_TEXT = "ZUB.EXE was not found: no game folder is set.";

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

const BiosDataValue BIOS_DATA[] = {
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
const char ENVIRONMENT_VARIABLES[] = "COMSPEC=C:\\COMMAND.COM\0PATH=C:\\\0BLASTER=A220 I7 D1 T3\0";
const char PROGRAM_PATH[] = "C:\\ZUB\\ZUB.EXE";

void SetErrorText(char* errorText, size_t errorSize, const char* format, ...) {
    if (errorText == nullptr || errorSize == 0) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::vsnprintf(errorText, errorSize, format, args);
    va_end(args);
}

// Names what was searched: the game folder, or the pack when there is no folder to name.
void ReportNotFound(char* errorText, size_t errorSize) {
    const char* folder = HostGameFolder();
    if (folder[0] != '\0') {
        SetErrorText(errorText, errorSize, NOT_FOUND_TEXT, folder);
    } else if (GamePackPresent()) {
        SetErrorText(errorText, errorSize, NOT_FOUND_TEXT, "the game pack");
    } else {
        SetErrorText(errorText, errorSize, "%s", NO_FOLDER_TEXT);
    }
}

uint16_t ReadWord(const uint8_t* bytes, uint64_t offset) {
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

void WriteWord(uint32_t linear, uint16_t value) {
    GuestMemory[linear] = static_cast<uint8_t>(value);
    GuestMemory[linear + 1] = static_cast<uint8_t>(value >> 8);
}

// Where the executable comes from: a pack entry, or an open host file. Only its size is known
// up front; its bytes are read as far as the header says they are needed.
struct ExecutableSource {
    const uint8_t* packData = nullptr;
    std::FILE* stream = nullptr;
    uint64_t size = 0;
    ~ExecutableSource() {
        if (stream != nullptr) {
            std::fclose(stream);
        }
    }
};

// Copies the first count bytes; 0 when fewer arrive (a file that shrank meanwhile, say).
int ReadSource(const ExecutableSource& source, uint8_t* bytes, size_t count) {
    if (count > source.size) {
        return 0;
    }
    if (source.packData != nullptr) {
        std::memcpy(bytes, source.packData, count);
        return 1;
    }
    return std::fseek(source.stream, 0, SEEK_SET) == 0 &&
           std::fread(bytes, 1, count, source.stream) == count;
}

int FindInPack(const char* name, ExecutableSource* source) {
    return GamePackFind(name, &source->packData, &source->size);
}

int FindInGameFolder(const char* name, ExecutableSource* source) {
    std::string path;
    if (!FindFolderFile(HostGameFolder(), name, &path)) {
        return 0;
    }
    uint64_t size = 0;
    if (!HostFileSize(path, &size)) {
        return 0;
    }
    source->stream = OpenHostFile(path, "rb");
    source->size = size;
    return source->stream != nullptr;
}

int FindExecutable(ExecutableSource* source) {
    static const char* const NAMES[] = {"ZUB.EXE", "ZUB1.EXE"};
    for (const char* name : NAMES) {
        if (FindInPack(name, source) || FindInGameFolder(name, source)) {
            return 1;
        }
    }
    return 0;
}

// The bytes of the executable the loader uses: the header, the load image and the relocation
// table, and nothing after them. Freed on every path out of the loader.
struct FileBuffer {
    uint8_t* bytes = nullptr;
    uint64_t size = 0;
    ~FileBuffer() { std::free(bytes); }
};

// What the header says about the program, once checked.
struct ProgramLayout {
    uint32_t headerBytes = 0;
    uint32_t loadBytes = 0;
    uint32_t relocationCount = 0;
    uint32_t relocationOffset = 0;
    // The start registers as the header holds them, before relocation. Taken from the header
    // itself: a load image shorter than the header (0 header paragraphs) does not hold them.
    uint16_t initialCS = 0;
    uint16_t initialIP = 0;
    uint16_t initialSS = 0;
    uint16_t initialSP = 0;
};

// Checks the header against the file's size and reads what it names: never more than about a
// megabyte, whatever the size of the file. Returns the message of the first failure, or null.
const char* ReadExecutable(const ExecutableSource& source, FileBuffer* file,
                           ProgramLayout* layout) {
    uint8_t header[MZ_MIN_FILE_BYTES];
    if (source.size < MZ_MIN_FILE_BYTES || !ReadSource(source, header, sizeof header) ||
        header[0] != 'M' || header[1] != 'Z') {
        return DAMAGED_TEXT;
    }

    // Pages - 1 wraps as a 32-bit count, so a header of 0 pages asks for far more than any
    // file holds; the product is taken in 64 bits so it cannot wrap back to a small size.
    uint32_t pagesBeforeLast = static_cast<uint32_t>(ReadWord(header, MZ_PAGES)) - 1;
    uint32_t lastPageBytes = ReadWord(header, MZ_LAST_PAGE_BYTES);
    if (lastPageBytes == 0) {
        lastPageBytes = 512;
    }
    uint64_t imageBytes = static_cast<uint64_t>(pagesBeforeLast) * 512 + lastPageBytes;
    if (imageBytes > source.size) {
        return TRUNCATED_TEXT;
    }

    uint32_t headerBytes =
        (static_cast<uint32_t>(ReadWord(header, MZ_HEADER_PARAGRAPHS)) * 16) & 0xFFFF;
    if (headerBytes > imageBytes) {
        return DAMAGED_TEXT;
    }
    uint64_t loadBytes = imageBytes - headerBytes;
    uint64_t extraBytes = static_cast<uint64_t>(ReadWord(header, MZ_MIN_EXTRA_PARAGRAPHS)) * 16;
    if (extraBytes + LOAD_LINEAR + loadBytes > PROGRAM_TOP_LINEAR) {
        return NO_FIT_TEXT;
    }

    uint32_t relocationCount = ReadWord(header, MZ_RELOCATION_COUNT);
    uint32_t relocationOffset = ReadWord(header, MZ_RELOCATION_OFFSET);
    uint64_t relocationEnd = relocationCount > 0 ? relocationOffset + 4ull * relocationCount : 0;
    if (relocationEnd > source.size) {
        return DAMAGED_TEXT;
    }

    // Bytes past the image and the table (an overlay, a debugger's symbols) are never read.
    uint64_t needed = imageBytes > relocationEnd ? imageBytes : relocationEnd;
    file->bytes = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(needed)));
    if (file->bytes == nullptr || !ReadSource(source, file->bytes, static_cast<size_t>(needed))) {
        return TRUNCATED_TEXT;
    }
    file->size = needed;

    // A relocation patches a word of the program itself; one aimed anywhere else (the vectors,
    // the ROM stubs, memory the program has not even asked for) marks a damaged file.
    for (uint32_t i = 0; i < relocationCount; i++) {
        uint64_t entry = relocationOffset + 4ull * i;
        uint32_t offset = ReadWord(file->bytes, entry);
        uint32_t segment = ReadWord(file->bytes, entry + 2);
        uint32_t target = (segment + PROGRAM_LOAD_SEGMENT) * 16 + offset;
        if (target < LOAD_LINEAR || target - LOAD_LINEAR + 2 > loadBytes) {
            return DAMAGED_TEXT;
        }
    }

    layout->headerBytes = headerBytes;
    layout->loadBytes = static_cast<uint32_t>(loadBytes);
    layout->relocationCount = relocationCount;
    layout->relocationOffset = relocationOffset;
    layout->initialCS = ReadWord(header, MZ_INITIAL_CS);
    layout->initialIP = ReadWord(header, MZ_INITIAL_IP);
    layout->initialSS = ReadWord(header, MZ_INITIAL_SS);
    layout->initialSP = ReadWord(header, MZ_INITIAL_SP);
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
    for (const BiosDataValue& item : BIOS_DATA) {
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
    std::memcpy(&GuestMemory[environment], ENVIRONMENT_VARIABLES, sizeof(ENVIRONMENT_VARIABLES));
    uint32_t count = environment + sizeof(ENVIRONMENT_VARIABLES);
    WriteWord(count, 1);
    std::memcpy(&GuestMemory[count + 2], PROGRAM_PATH, sizeof(PROGRAM_PATH));

    uint32_t psp = static_cast<uint32_t>(PROGRAM_PSP_SEGMENT) * 16;
    GuestMemory[psp + 0x00] = 0xCD; // INT 20h
    GuestMemory[psp + 0x01] = 0x20;
    WriteWord(psp + 0x02, PROGRAM_TOP_SEGMENT);
    WriteWord(psp + 0x2C, ENVIRONMENT_SEGMENT);
    GuestMemory[psp + 0x80] = 0x00; // empty command tail
    GuestMemory[psp + 0x81] = 0x0D;
}

void SetStartRegisters(const ProgramLayout& layout) {
    Cpu.CS = static_cast<uint16_t>(layout.initialCS + PROGRAM_LOAD_SEGMENT);
    Cpu.IP = layout.initialIP;
    Cpu.SS = static_cast<uint16_t>(layout.initialSS + PROGRAM_LOAD_SEGMENT);
    Cpu.SP = layout.initialSP;
    Cpu.DS = PROGRAM_PSP_SEGMENT;
    Cpu.ES = PROGRAM_PSP_SEGMENT;
    Cpu.FLAGS = FLAG_IF | 0x0002;
}

} // namespace

int LoadProgramImage(char* errorText, size_t errorSize) {
    std::memset(GuestMemory, 0, sizeof(GuestMemory));
    ResetCpu(Cpu);

    ExecutableSource source;
    if (!FindExecutable(&source)) {
        ReportNotFound(errorText, errorSize);
        return 0;
    }
    FileBuffer file;
    ProgramLayout layout;
    if (const char* failure = ReadExecutable(source, &file, &layout)) {
        SetErrorText(errorText, errorSize, "%s", failure);
        return 0;
    }

    WriteVectorsAndStubs();
    WriteBiosData();
    LoadProgram(file, layout);
    WriteEnvironmentAndPsp();
    SetStartRegisters(layout);

    return 1;
}
