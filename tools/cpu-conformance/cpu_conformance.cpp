// cpu-conformance DIR: runs the processor against single-instruction test vectors captured from
// real hardware, one file per instruction form (<opcode>.bin or <opcode>.<reg>.bin, with the
// table of forms and their undefined-flag masks in DIR/metadata.json).
//
// Each vector gives the instruction bytes, the registers and memory before, and the registers
// and memory after. Every vector program ends in a HLT at each place execution can go, so a
// vector runs instructions until one of them is a HLT. Port reads answer FFh; the VGA window
// (0xA0000-0xBFFFF) is plain RAM here.
//
// The ROM region: in this machine 0xC0000-0xFFFFF cannot be written by the guest, while the
// vectors were captured on a machine with RAM everywhere. A vector that writes there (many place
// the stack or a destination in that range) is judged by this machine's rule instead: every
// expected byte in the ROM region must still hold its value from before the instruction.
//
// Prints each failing form with a few failing vectors and ends with "N passed, M failed".
// Vectors matched by the exclusion list below are run but not judged. Exit code 0 when nothing
// failed.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/interpreter.h"
#include "cpu/run_loop.h"
#include "tests/support/cpu_fakes.h"

namespace {

// ---------------------------------------------------------------------------------------------
// A small JSON reader: enough for metadata.json (objects, arrays, strings, numbers, literals).

// A vector may hold a type that is still incomplete, a pair may not: an object's members are
// a struct of their own, completed after the value.
struct JsonMember;

struct JsonValue {
    enum Kind { NUL, NUMBER, STRING, ARRAY, OBJECT, BOOL } kind = NUL;
    double number = 0;
    std::string text;
    std::vector<JsonMember> members; // objects
    std::vector<JsonValue> items;    // arrays

    const JsonValue* Find(const std::string& key) const;
};

struct JsonMember {
    std::string key;
    JsonValue value;
};

const JsonValue* JsonValue::Find(const std::string& key) const {
    for (const JsonMember& m : members) {
        if (m.key == key) {
            return &m.value;
        }
    }
    return nullptr;
}

struct JsonReader {
    const char* p;
    const char* end;
    bool failed = false;

    void SkipSpace() {
        while (p < end && std::isspace(static_cast<unsigned char>(*p))) {
            p++;
        }
    }

    bool ReadString(std::string& out) {
        if (p >= end || *p != '"') {
            return false;
        }
        p++;
        while (p < end && *p != '"') {
            if (*p == '\\' && p + 1 < end) {
                p++;
                char c = *p;
                if (c == 'u') { // not used by the metadata: kept as a placeholder character
                    p += std::min<long>(4, end - p - 1);
                    c = '?';
                } else if (c == 'n') {
                    c = '\n';
                } else if (c == 't') {
                    c = '\t';
                }
                out.push_back(c);
            } else {
                out.push_back(*p);
            }
            p++;
        }
        if (p >= end) {
            return false;
        }
        p++;
        return true;
    }

    bool Read(JsonValue& v, int depth) {
        if (depth > 64) {
            return false;
        }
        SkipSpace();
        if (p >= end) {
            return false;
        }
        if (*p == '{') {
            v.kind = JsonValue::OBJECT;
            p++;
            SkipSpace();
            if (p < end && *p == '}') {
                p++;
                return true;
            }
            for (;;) {
                SkipSpace();
                std::string key;
                if (!ReadString(key)) {
                    return false;
                }
                SkipSpace();
                if (p >= end || *p != ':') {
                    return false;
                }
                p++;
                JsonValue member;
                if (!Read(member, depth + 1)) {
                    return false;
                }
                v.members.push_back({std::move(key), std::move(member)});
                SkipSpace();
                if (p < end && *p == ',') {
                    p++;
                    continue;
                }
                if (p < end && *p == '}') {
                    p++;
                    return true;
                }
                return false;
            }
        }
        if (*p == '[') {
            v.kind = JsonValue::ARRAY;
            p++;
            SkipSpace();
            if (p < end && *p == ']') {
                p++;
                return true;
            }
            for (;;) {
                JsonValue item;
                if (!Read(item, depth + 1)) {
                    return false;
                }
                v.items.push_back(std::move(item));
                SkipSpace();
                if (p < end && *p == ',') {
                    p++;
                    continue;
                }
                if (p < end && *p == ']') {
                    p++;
                    return true;
                }
                return false;
            }
        }
        if (*p == '"') {
            v.kind = JsonValue::STRING;
            return ReadString(v.text);
        }
        if (*p == '-' || std::isdigit(static_cast<unsigned char>(*p))) {
            v.kind = JsonValue::NUMBER;
            std::string digits;
            while (p < end && (std::isdigit(static_cast<unsigned char>(*p)) || *p == '-' ||
                               *p == '+' || *p == '.' || *p == 'e' || *p == 'E')) {
                digits.push_back(*p++);
            }
            v.number = std::strtod(digits.c_str(), nullptr);
            return true;
        }
        for (const char* word : {"true", "false", "null"}) {
            size_t n = std::strlen(word);
            if (static_cast<size_t>(end - p) >= n && std::strncmp(p, word, n) == 0) {
                p += n;
                v.kind = word[0] == 'n' ? JsonValue::NUL : JsonValue::BOOL;
                v.number = word[0] == 't';
                return true;
            }
        }
        return false;
    }
};

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        out.insert(out.end(), buffer, buffer + n);
    }
    std::fclose(f);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Vector files.

enum RegisterIndex {
    R_AX,
    R_BX,
    R_CX,
    R_DX,
    R_CS,
    R_SS,
    R_DS,
    R_ES,
    R_SP,
    R_BP,
    R_SI,
    R_DI,
    R_IP,
    R_FLAGS
};
const char* const REGISTER_NAMES[14] = {"AX", "BX", "CX", "DX", "CS", "SS", "DS",
                                        "ES", "SP", "BP", "SI", "DI", "IP", "FLAGS"};

struct MemoryByte {
    uint32_t address;
    uint8_t value;
};

struct Vector {
    std::vector<uint8_t> bytes;
    int hasException = 0;
    uint8_t exceptionNumber = 0;
    uint32_t flagAddress = 0;
    uint16_t initial[14] = {};
    std::vector<MemoryByte> initialMemory;
    uint16_t final[14] = {};
    std::vector<MemoryByte> finalMemory;
};

struct ByteReader {
    const uint8_t* p;
    const uint8_t* end;
    bool failed = false;

    bool Need(size_t n) {
        if (static_cast<size_t>(end - p) < n) {
            failed = true;
        }
        return !failed;
    }
    uint8_t U8() { return Need(1) ? *p++ : 0; }
    uint16_t U16() {
        if (!Need(2)) {
            return 0;
        }
        uint16_t v = static_cast<uint16_t>(p[0] | (p[1] << 8));
        p += 2;
        return v;
    }
    uint32_t U32() {
        if (!Need(4)) {
            return 0;
        }
        uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
        p += 4;
        return v;
    }
};

bool ReadMemoryList(ByteReader& r, std::vector<MemoryByte>& out) {
    uint16_t n = r.U16();
    for (uint16_t i = 0; i < n && !r.failed; i++) {
        uint32_t v = r.U32();
        uint32_t address = v >> 8;
        if (address >= GUEST_MEMORY_BYTES) {
            return false;
        }
        out.push_back({address, static_cast<uint8_t>(v)});
    }
    return !r.failed;
}

bool ReadVectors(const std::vector<uint8_t>& data, std::vector<Vector>& out) {
    ByteReader r{data.data(), data.data() + data.size()};
    if (data.size() < 8 || std::memcmp(data.data(), "SSTB", 4) != 0) {
        return false;
    }
    r.p += 4;
    uint32_t count = r.U32();
    for (uint32_t i = 0; i < count; i++) {
        Vector v;
        uint8_t n = r.U8();
        if (!r.Need(n)) {
            return false;
        }
        v.bytes.assign(r.p, r.p + n);
        r.p += n;
        v.hasException = r.U8();
        if (v.hasException == 1) {
            v.exceptionNumber = r.U8();
            v.flagAddress = r.U32();
        }
        for (uint16_t& reg : v.initial) {
            reg = r.U16();
        }
        if (!ReadMemoryList(r, v.initialMemory)) {
            return false;
        }
        for (uint16_t& reg : v.final) {
            reg = r.U16();
        }
        if (!ReadMemoryList(r, v.finalMemory) || r.failed) {
            return false;
        }
        out.push_back(std::move(v));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Exclusions: vectors where the processor these vectors come from and the one emulated here
// behave differently by design. Each entry names the form, says what differs and why.

struct Exclusion {
    const char* form;
    bool (*matches)(const Vector& v);
    const char* reason;
};

// None are needed at present: every vector passes. The list ends with an empty entry.
const Exclusion EXCLUSIONS[] = {
    {nullptr, nullptr, nullptr},
};

const Exclusion* FindExclusion(const std::string& form, const Vector& v) {
    for (const Exclusion& e : EXCLUSIONS) {
        if (e.form != nullptr && form == e.form && e.matches(v)) {
            return &e;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Running one vector.

bool InRom(uint32_t address) {
    return address - ROM_BASE < ROM_BYTES;
}

// The vectors saw the VGA window as plain memory: here it is the stand-in's.
uint8_t& MemoryByteAt(uint32_t address) {
    if (address - VGA_WINDOW_BASE < VGA_WINDOW_BYTES) {
        return Fakes.vgaMemory[address - VGA_WINDOW_BASE];
    }
    return GuestMemory[address];
}

void LoadVector(const Vector& v) {
    for (const MemoryByte& m : v.initialMemory) {
        MemoryByteAt(m.address) = m.value;
    }
    CpuState& cpu = Cpu;
    ResetCpu(cpu);
    cpu.AX = v.initial[R_AX];
    cpu.BX = v.initial[R_BX];
    cpu.CX = v.initial[R_CX];
    cpu.DX = v.initial[R_DX];
    cpu.CS = v.initial[R_CS];
    cpu.SS = v.initial[R_SS];
    cpu.DS = v.initial[R_DS];
    cpu.ES = v.initial[R_ES];
    cpu.SP = v.initial[R_SP];
    cpu.BP = v.initial[R_BP];
    cpu.SI = v.initial[R_SI];
    cpu.DI = v.initial[R_DI];
    cpu.IP = v.initial[R_IP];
    cpu.FLAGS = static_cast<uint16_t>((v.initial[R_FLAGS] & 0x0FD5) | 0x0002);
}

void Registers(const CpuState& cpu, uint16_t out[14]) {
    const uint16_t values[14] = {cpu.AX, cpu.BX, cpu.CX, cpu.DX, cpu.CS, cpu.SS, cpu.DS,
                                 cpu.ES, cpu.SP, cpu.BP, cpu.SI, cpu.DI, cpu.IP, cpu.FLAGS};
    std::memcpy(out, values, sizeof values);
}

// The value an address held before the vector ran (0 when the vector did not set it).
uint8_t InitialByte(const Vector& v, uint32_t address) {
    for (const MemoryByte& m : v.initialMemory) {
        if (m.address == address) {
            return m.value;
        }
    }
    return 0;
}

long romRuleVectors = 0; // vectors with an expected write into the ROM region

// Runs the vector; returns an empty text when it passed, else what differed.
std::string RunVector(const Vector& v, uint16_t flagsMask) {
    LoadVector(v);
    const int MAX_INSTRUCTIONS = 16;
    int executed = 0;
    while (!Cpu.halted && executed < MAX_INSTRUCTIONS) {
        InterpretOne(Cpu);
        executed++;
    }

    std::string diff;
    char line[160];
    if (!Cpu.halted) {
        diff += "  never reached a HLT\n";
    }
    uint16_t actual[14];
    Registers(Cpu, actual);
    for (int i = 0; i < 14; i++) {
        uint16_t mask = i == R_FLAGS ? flagsMask : 0xFFFF;
        if ((actual[i] & mask) != (v.final[i] & mask)) {
            std::snprintf(line, sizeof line, "  %s: expected %04X, got %04X%s\n", REGISTER_NAMES[i],
                          v.final[i], actual[i], i == R_FLAGS ? " (compared under the mask)" : "");
            diff += line;
        }
    }
    // An exception pushes FLAGS first, at SS:SP - 2 of before the instruction. The files'
    // flagAddress is that address rounded down to even, one byte off when SP is odd, so the
    // two bytes are located here from the registers (each wrapping inside the segment).
    uint32_t flagsLow = UINT32_MAX, flagsHigh = UINT32_MAX;
    if (v.hasException == 1) {
        uint32_t stack = static_cast<uint32_t>(v.initial[R_SS]) * 16;
        flagsLow = stack + static_cast<uint16_t>(v.initial[R_SP] - 2);
        flagsHigh = stack + static_cast<uint16_t>(v.initial[R_SP] - 1);
        if (v.flagAddress != flagsLow && v.flagAddress != (flagsLow & ~1u)) {
            diff += "  the vector's flagAddress is not where SS:SP puts the flags\n";
        }
    }
    bool romRule = false;
    for (const MemoryByte& m : v.finalMemory) {
        uint8_t expected = InRom(m.address) ? InitialByte(v, m.address) : m.value;
        romRule |= expected != m.value;
        uint8_t got = MemoryByteAt(m.address);
        uint8_t mask = 0xFF;
        if (m.address == flagsLow) {
            mask = static_cast<uint8_t>(flagsMask);
        } else if (m.address == flagsHigh) {
            mask = static_cast<uint8_t>(flagsMask >> 8);
        }
        if ((expected & mask) != (got & mask)) {
            std::snprintf(line, sizeof line, "  [%05X]: expected %02X, got %02X%s\n", m.address,
                          expected, got, InRom(m.address) ? " (ROM: unchanged)" : "");
            diff += line;
        }
    }
    romRuleVectors += romRule;
    return diff;
}

void ClearVector(const Vector& v) {
    for (const MemoryByte& m : v.initialMemory) {
        MemoryByteAt(m.address) = 0;
    }
    for (const MemoryByte& m : v.finalMemory) {
        MemoryByteAt(m.address) = 0;
    }
}

std::string Describe(const Vector& v) {
    std::string s = "  bytes";
    char part[64];
    for (uint8_t b : v.bytes) {
        std::snprintf(part, sizeof part, " %02X", b);
        s += part;
    }
    s += "\n  before:";
    for (int i = 0; i < 14; i++) {
        std::snprintf(part, sizeof part, " %s=%04X", REGISTER_NAMES[i], v.initial[i]);
        s += part;
    }
    s += "\n";
    if (v.hasException == 1) {
        std::snprintf(part, sizeof part, "  exception %u, flags pushed at %05X\n",
                      v.exceptionNumber, v.flagAddress);
        s += part;
    }
    return s;
}

// The flags mask of a form ("80.3" or "9D"); 0xFFFF when the metadata gives none.
uint16_t FlagsMask(const JsonValue* opcodes, const std::string& form) {
    if (opcodes == nullptr) {
        return 0xFFFF;
    }
    std::string opcode = form.substr(0, form.find('.'));
    const JsonValue* entry = opcodes->Find(opcode);
    if (entry != nullptr && form.find('.') != std::string::npos) {
        const JsonValue* regs = entry->Find("reg");
        entry = regs != nullptr ? regs->Find(form.substr(form.find('.') + 1)) : nullptr;
    }
    const JsonValue* mask = entry != nullptr ? entry->Find("flags-mask") : nullptr;
    if (mask == nullptr || mask->kind != JsonValue::NUMBER) {
        return 0xFFFF;
    }
    return static_cast<uint16_t>(mask->number);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cpu-conformance DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    Fakes.record = 0;

    std::vector<uint8_t> metadataBytes;
    JsonValue metadata;
    if (!ReadWholeFile(dir + "/metadata.json", metadataBytes)) {
        std::fprintf(stderr, "cannot read %s/metadata.json\n", dir.c_str());
        return 2;
    }
    JsonReader json{reinterpret_cast<const char*>(metadataBytes.data()),
                    reinterpret_cast<const char*>(metadataBytes.data()) + metadataBytes.size()};
    if (!json.Read(metadata, 0)) {
        std::fprintf(stderr, "metadata.json is not valid JSON\n");
        return 2;
    }
    const JsonValue* opcodes = metadata.Find("opcodes");

    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bin") == 0) {
                files.push_back(name);
            }
        }
        closedir(d);
    } else {
        std::fprintf(stderr, "cannot open %s\n", dir.c_str());
        return 2;
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        // A folder without vectors would pass while checking nothing.
        std::fprintf(stderr, "no vector files (*.bin) in %s\n", dir.c_str());
        return 2;
    }

    std::memset(GuestMemory, 0, sizeof GuestMemory);
    long passed = 0, failed = 0, excluded = 0, excludedPassing = 0;
    int brokenFiles = 0;
    for (const std::string& file : files) {
        const std::string form = file.substr(0, file.size() - 4);
        std::vector<uint8_t> data;
        std::vector<Vector> vectors;
        if (!ReadWholeFile(dir + "/" + file, data) || !ReadVectors(data, vectors)) {
            std::printf("%s: cannot read the vector file\n", file.c_str());
            brokenFiles++;
            continue;
        }
        const uint16_t mask = FlagsMask(opcodes, form);
        int formFailures = 0;
        std::string shown;
        for (const Vector& v : vectors) {
            std::string diff = RunVector(v, mask);
            ClearVector(v);
            if (FindExclusion(form, v) != nullptr) {
                excluded++;
                excludedPassing += diff.empty();
                continue;
            }
            if (diff.empty()) {
                passed++;
                continue;
            }
            failed++;
            if (++formFailures <= 3) {
                shown += Describe(v) + diff;
            }
        }
        if (formFailures > 0) {
            std::printf("FAIL %s: %d of %zu vectors (flags mask %04X)\n%s", form.c_str(),
                        formFailures, vectors.size(), mask, shown.c_str());
        }
    }
    if (excluded > 0) {
        std::printf("%ld vectors excluded (%ld of them would pass):\n", excluded, excludedPassing);
        for (const Exclusion& e : EXCLUSIONS) {
            if (e.form != nullptr) {
                std::printf("  %s: %s\n", e.form, e.reason);
            }
        }
    }
    if (romRuleVectors > 0) {
        std::printf("%ld vectors wrote into the ROM region and were judged by its rule (writes "
                    "discarded)\n",
                    romRuleVectors);
    }
    if (brokenFiles > 0) {
        std::printf("%d vector files could not be read\n", brokenFiles);
    }
    std::printf("%ld passed, %ld failed\n", passed, failed);
    return failed == 0 && brokenFiles == 0 ? 0 : 1;
}
