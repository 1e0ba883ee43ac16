// zubgen: makes translated blocks for a DOS program.
//
//   zubgen PROGRAM.EXE OUTPUT.cpp [--record CODE.txt] [--prefix NAME]
//          [--describe] [--image FILE] [--flat SEGMENT] [--files N]
//
// With --files N the block functions are spread over OUTPUT_file1.cpp to OUTPUT_file<N-1>.cpp
// as well, for a build that compiles them side by side.
// The program is loaded as the machine loads it (the machine's own StartMachine, from a pack
// that holds it under the name ZUB.EXE), so that segments and relocated values are those the
// blocks will meet. Code is found by recursive descent from the entry point and from the
// addresses in a code record written by `zubrun --record-code`, which also names the bytes of
// code that the program writes to: those instructions stay with the interpreter. The output is
// C++ source with the block functions, the sorted BlockTable and the ProgramCheck (named
// PREFIX_BLOCK_TABLE and PREFIX_PROGRAM_CHECK with --prefix). The same input always gives the
// same bytes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "decode.h"
#include "dos/loader.h"
#include "emit.h"
#include "machine/machine_start.h"
#include "pack_writer.h"
#include "translated/block_runtime.h"
#include "translated/hooks.h"

namespace {

// Not the published FNV offset basis: a value of the generator's own.
constexpr uint64_t OFFSET_BASIS = 0x5A0B64C0DEB10C5Full;
// A block never runs longer than this many instructions, so that no function grows large.
constexpr int BLOCK_INSTRUCTIONS_MAX = 200;
// Ranges of the program check closer than this are hashed as one.
constexpr uint32_t RANGE_GAP_MAX = 4096;
constexpr uint32_t LOAD_LINEAR = static_cast<uint32_t>(PROGRAM_LOAD_SEGMENT) * 16;

using Address = uint32_t; // segment << 16 | offset

Address Make(uint16_t segment, uint16_t offset) {
    return (static_cast<uint32_t>(segment) << 16) | offset;
}
uint16_t SegmentOf(Address a) {
    return static_cast<uint16_t>(a >> 16);
}
uint16_t OffsetOf(Address a) {
    return static_cast<uint16_t>(a);
}
uint32_t Linear(uint16_t segment, uint16_t offset) {
    return static_cast<uint32_t>(segment) * 16 + offset;
}

struct Program {
    std::vector<uint8_t> image; // guest memory as the machine has it at the entry point
    uint32_t loadStart = LOAD_LINEAR;
    uint32_t loadEnd = 0; // linear end of the load module
    Address entry = 0;
    std::set<Address> hooks;
    std::set<uint32_t> written; // linear addresses of code the program writes to
    std::set<Address> executed; // from the record
    std::set<Address> arrivals; // from the record: reached other than by falling through
};

Program program;

int ReadCode(uint16_t segment, uint16_t offset, uint8_t* byte) {
    uint32_t linear = Linear(segment, offset);
    if (linear < program.loadStart || linear >= program.loadEnd || program.written.count(linear)) {
        return 0;
    }
    *byte = program.image[linear];
    return 1;
}

int ReadFile(const char* path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return 0;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return 1;
}

// The load module's size, as the loader takes it from the header (the loader has checked it).
uint32_t LoadBytes(const std::vector<uint8_t>& exe) {
    uint32_t pages = exe[4] | (exe[5] << 8);
    uint32_t last = exe[2] | (exe[3] << 8);
    uint32_t header = ((exe[8] | (exe[9] << 8)) * 16) & 0xFFFF;
    uint64_t image = (static_cast<uint64_t>(pages) - 1) * 512 + (last == 0 ? 512 : last);
    return static_cast<uint32_t>(image - header);
}

int LoadProgram(const char* path, std::string& error) {
    std::vector<uint8_t> exe;
    if (!ReadFile(path, exe)) {
        error = std::string("cannot read ") + path;
        return 0;
    }
    static std::vector<uint8_t> pack;
    if (!GamePackBuild({PackInput{"ZUB.EXE", exe}}, pack, error) ||
        !GamePackOpen(pack.data(), pack.size())) {
        return 0;
    }
    char message[256];
    if (!StartMachine(message, sizeof message)) {
        error = std::string(path) + ": " + message;
        return 0;
    }
    program.image.assign(GuestMemory, GuestMemory + GUEST_MEMORY_BYTES);
    program.loadEnd = LOAD_LINEAR + LoadBytes(exe);
    program.entry = Make(Cpu.CS, Cpu.IP);
    for (int i = 0; i < Hooks.count; i++) {
        program.hooks.insert(Make(Hooks.entries[i].segment, Hooks.entries[i].offset));
    }
    return 1;
}

// A flat binary at segment:0000, started there, with no machine around it (for benchmarks).
int LoadFlat(const char* path, uint16_t segment, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, bytes) || bytes.empty() || bytes.size() > 0x10000) {
        error = std::string("cannot read ") + path + " as a flat binary of at most 64 KB";
        return 0;
    }
    program.image.assign(GUEST_MEMORY_BYTES, 0);
    program.loadStart = Linear(segment, 0);
    std::copy(bytes.begin(), bytes.end(), program.image.begin() + program.loadStart);
    program.loadEnd = program.loadStart + static_cast<uint32_t>(bytes.size());
    program.entry = Make(segment, 0);
    std::memcpy(GuestMemory, program.image.data(), GUEST_MEMORY_BYTES);
    ResetCpu(Cpu);
    Cpu.CS = segment;
    return 1;
}

// The machine as the program starts, in the format ReadStartImage reads
// (tools/zubgen/start_image.h).
int WriteImage(const char* path) {
    const uint16_t registers[8] = {Cpu.CS, Cpu.IP, Cpu.SS, Cpu.SP, Cpu.DS, Cpu.ES, Cpu.FLAGS, 0};
    std::ofstream out(path, std::ios::binary);
    for (uint16_t r : registers) {
        out.put(static_cast<char>(r & 0xFF));
        out.put(static_cast<char>(r >> 8));
    }
    out.write(reinterpret_cast<const char*>(program.image.data()),
              static_cast<std::streamsize>(program.image.size()));
    out.close();
    return out.good();
}

// The code record: "e SSSS:OOOO" an executed instruction, "a SSSS:OOOO" one reached other than
// by falling through, "w LLLLL" a linear byte of code that the program wrote to.
int ReadRecord(const char* path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = std::string("cannot read the code record ") + path;
        return 0;
    }
    std::string line;
    while (std::getline(in, line)) {
        unsigned a = 0, b = 0;
        if (std::sscanf(line.c_str(), "e %x:%x", &a, &b) == 2) {
            program.executed.insert(Make(static_cast<uint16_t>(a), static_cast<uint16_t>(b)));
        } else if (std::sscanf(line.c_str(), "a %x:%x", &a, &b) == 2) {
            program.arrivals.insert(Make(static_cast<uint16_t>(a), static_cast<uint16_t>(b)));
        } else if (std::sscanf(line.c_str(), "w %x", &a) == 1) {
            program.written.insert(a);
        }
    }
    return 1;
}

std::map<Address, Instruction> code;
std::set<Address> leaders;

// Recursive descent: every instruction reachable from the roots through direct transfers and
// falling through.
void Discover(const std::vector<Address>& roots) {
    std::vector<Address> work(roots.rbegin(), roots.rend());
    while (!work.empty()) {
        Address at = work.back();
        work.pop_back();
        while (code.count(at) == 0) {
            Instruction in;
            if (!DecodeInstruction(ReadCode, SegmentOf(at), OffsetOf(at), in)) {
                break;
            }
            code[at] = in;
            const uint16_t segment = in.segment;
            const Address next = Make(segment, in.Next());
            switch (in.flow) {
            case Flow::NEXT:
                at = next;
                continue;
            case Flow::NEXT_ENDS:
            case Flow::INTERRUPT:
            case Flow::INDIRECT_CALL:
                leaders.insert(next);
                at = next;
                continue;
            case Flow::BRANCH:
            case Flow::CALL:
                leaders.insert(next);
                leaders.insert(Make(segment, in.target));
                work.push_back(Make(segment, in.target));
                at = next;
                continue;
            case Flow::JUMP:
                leaders.insert(Make(segment, in.target));
                at = Make(segment, in.target);
                continue;
            case Flow::FAR_CALL:
                leaders.insert(next);
                leaders.insert(Make(in.farSegment, in.target));
                work.push_back(Make(in.farSegment, in.target));
                at = next;
                continue;
            case Flow::FAR_JUMP:
                leaders.insert(Make(in.farSegment, in.target));
                at = Make(in.farSegment, in.target);
                continue;
            case Flow::INDIRECT:
            case Flow::NEW_CS:
                break;
            }
            break;
        }
    }
}

struct Block {
    Address start;
    std::vector<const Instruction*> instructions;
    std::string body;
};

// The block that starts at a leader: straight on until an instruction that ends blocks, an
// instruction the interpreter keeps, the start of another block or the length limit.
int CutBlock(Address start, Block& block) {
    block.start = start;
    Address at = start;
    for (;;) {
        auto it = code.find(at);
        if (it == code.end() || !it->second.translatable ||
            (at != start && leaders.count(at) != 0) ||
            static_cast<int>(block.instructions.size()) >= BLOCK_INSTRUCTIONS_MAX) {
            break;
        }
        const Instruction& in = it->second;
        block.instructions.push_back(&in);
        if (in.flow != Flow::NEXT) {
            break;
        }
        at = Make(in.segment, in.Next());
    }
    if (block.instructions.empty()) {
        return 0;
    }
    std::string& out = block.body;
    char line[160];
    std::snprintf(line, sizeof line, "    cpu.cycles += %zu;\n", block.instructions.size());
    out += line;
    // Which flags each instruction's successors can see, from the block's end backwards:
    // after the block, all of them.
    std::vector<int> flagsUsed(block.instructions.size());
    int live = ARITHMETIC_FLAGS;
    for (size_t i = block.instructions.size(); i-- > 0;) {
        const Instruction& in = *block.instructions[i];
        flagsUsed[i] = live & FlagsSet(in);
        live = (live & ~FlagsSet(in)) | FlagsSeen(in);
    }
    int held = 0x0D; // ES, SS, DS
    for (const Instruction* in : block.instructions) {
        held &= ~SegmentsLoaded(*in);
    }
    const size_t bodyStart = out.size();
    int ended = 0;
    for (size_t i = 0; i < block.instructions.size(); i++) {
        const Instruction& in = *block.instructions[i];
        out += "    { //";
        for (int k = 0; k < in.length; k++) {
            std::snprintf(line, sizeof line, " %02X", in.bytes[k]);
            out += line;
        }
        out += "\n";
        std::string statements;
        ended =
            EmitInstruction(in, i + 1 == block.instructions.size(), flagsUsed[i], held, statements);
        // One more level of indentation inside the braces.
        size_t p = 0;
        while (p < statements.size()) {
            size_t e = statements.find('\n', p);
            out += "    " + statements.substr(p, e - p + 1);
            p = e + 1;
        }
        out += "    }\n";
    }
    out.insert(bodyStart, SegmentCopies(held, out.substr(bodyStart)));
    if (!ended) {
        const Instruction& last = *block.instructions.back();
        std::snprintf(line, sizeof line, "    cpu.IP = 0x%04X;\n    return 1;\n", last.Next());
        out += line;
    }
    return 1;
}

struct Range {
    uint32_t start;
    uint32_t end;
};

// The bytes the blocks were made from, as few ranges as the gaps allow.
std::vector<Range> CheckRanges(const std::vector<Block>& blocks) {
    std::vector<Range> spans;
    for (const Block& block : blocks) {
        for (const Instruction* in : block.instructions) {
            for (int k = 0; k < in->length; k++) {
                uint32_t linear = Linear(in->segment, static_cast<uint16_t>(in->offset + k));
                spans.push_back(Range{linear, linear + 1});
            }
        }
    }
    std::sort(spans.begin(), spans.end(),
              [](const Range& a, const Range& b) { return a.start < b.start; });
    std::vector<Range> ranges;
    for (const Range& span : spans) {
        if (!ranges.empty() && span.start <= ranges.back().end + RANGE_GAP_MAX) {
            if (span.end > ranges.back().end) {
                ranges.back().end = span.end;
            }
        } else {
            ranges.push_back(span);
        }
    }
    return ranges;
}

uint64_t Hash(uint32_t start, uint32_t end) {
    return ProgramHash(OFFSET_BASIS, program.image.data() + start, end - start);
}

// With fileCount above 1 the functions go to fileCount - 1 further files (fileSources) of about
// equal size, so that a build compiles them side by side; the main file declares them.
std::string WriteSource(const std::vector<Block>& blocks, const std::string& prefix,
                        const char* exeName, int describe, int fileCount,
                        std::vector<std::string>& fileSources) {
    std::string out;
    char line[256];
    const std::string header = "// Generated by zubgen from " + std::string(exeName) +
                               ". Do not edit.\n" + "#include \"translated/block_code.h\"\n";
    out += header;
    if (describe) {
        out += "#include \"translated/block_description.h\"\n";
    }
    fileSources.assign(fileCount > 1 ? fileCount - 1 : 0, header);
    std::string functions;
    std::string declarations;
    // Identical translations share one function.
    std::map<std::string, std::string> functionOf;
    std::vector<std::string> rowFunction;
    size_t instructions = 0;
    size_t defined = 0;
    size_t distinct = 0;
    for (const Block& block : blocks) {
        distinct += functionOf.emplace(block.body, "").second ? 1 : 0;
    }
    functionOf.clear();
    for (const Block& block : blocks) {
        instructions += block.instructions.size();
        auto found = functionOf.find(block.body);
        if (found != functionOf.end()) {
            rowFunction.push_back(found->second);
            continue;
        }
        std::snprintf(line, sizeof line, "%sBlock_%04X_%04X", prefix.c_str(),
                      SegmentOf(block.start), OffsetOf(block.start));
        functionOf[block.body] = line;
        rowFunction.push_back(line);
        std::string definition =
            "\nint " + std::string(line) + "(CpuState& cpu) {\n" + block.body + "}\n";
        if (fileCount > 1) {
            fileSources[defined * (fileCount - 1) / distinct] += definition;
            declarations += "int " + std::string(line) + "(CpuState& cpu);\n";
        } else {
            functions += definition;
        }
        defined++;
    }
    out += declarations;
    out += "\nnamespace {\n" + functions;
    if (!blocks.empty()) {
        out += "\nconst BlockTableRow ROWS[] = {\n";
        for (size_t i = 0; i < blocks.size(); i++) {
            std::snprintf(line, sizeof line, "    {0x%04X, 0x%04X, %s},\n",
                          SegmentOf(blocks[i].start), OffsetOf(blocks[i].start),
                          rowFunction[i].c_str());
            out += line;
        }
        out += "};\n";
    }
    if (describe && !blocks.empty()) {
        // For the lock-step check: each row's instructions, by offset and bytes.
        out += "\nconst BlockDescription DESCRIPTIONS[] = {\n";
        for (const Block& block : blocks) {
            std::string offsets;
            std::string text;
            for (const Instruction* in : block.instructions) {
                std::snprintf(line, sizeof line, "0x%04X, ", in->offset);
                offsets += line;
                std::snprintf(line, sizeof line, "%s%04X:%04X", text.empty() ? "" : " | ",
                              in->segment, in->offset);
                text += line;
                for (int k = 0; k < in->length; k++) {
                    std::snprintf(line, sizeof line, " %02X", in->bytes[k]);
                    text += line;
                }
            }
            out += "    {" + std::to_string(block.instructions.size()) + ", " +
                   std::to_string(block.instructions.back()->opcode) + ", " +
                   std::to_string(block.instructions.back()->Next()) + ", {" + offsets + "}, \"" +
                   text + "\"},\n";
        }
        out += "};\n";
    }
    std::vector<Range> ranges = CheckRanges(blocks);
    if (!ranges.empty()) {
        out += "\nconst ProgramCheckRange RANGES[] = {\n";
        for (const Range& range : ranges) {
            std::snprintf(line, sizeof line, "    {0x%05X, %u, 0x%016llXull},\n", range.start,
                          range.end - range.start,
                          static_cast<unsigned long long>(Hash(range.start, range.end)));
            out += line;
        }
        out += "};\n";
    }
    out += "\n} // namespace\n\n";
    std::string name = prefix.empty() ? "" : prefix + "_";
    std::snprintf(line, sizeof line,
                  "// %zu rows, %zu functions, %zu guest instructions.\n"
                  "extern const BlockTable %sBLOCK_TABLE;\n"
                  "const BlockTable %sBLOCK_TABLE = {%zu, %s};\n",
                  blocks.size(), functionOf.size(), instructions, name.c_str(), name.c_str(),
                  blocks.size(), blocks.empty() ? "nullptr" : "ROWS");
    out += line;
    std::snprintf(line, sizeof line,
                  "extern const ProgramCheck %sPROGRAM_CHECK;\n"
                  "const ProgramCheck %sPROGRAM_CHECK = {0x%04X, 0x%04X, 0x%016llXull, %zu, "
                  "%s};\n",
                  name.c_str(), name.c_str(), SegmentOf(program.entry), OffsetOf(program.entry),
                  static_cast<unsigned long long>(OFFSET_BASIS), ranges.size(),
                  ranges.empty() ? "nullptr" : "RANGES");
    out += line;
    if (describe) {
        std::snprintf(line, sizeof line,
                      "extern const BlockDescription* const %sBLOCK_DESCRIPTIONS;\n"
                      "const BlockDescription* const %sBLOCK_DESCRIPTIONS = %s;\n",
                      name.c_str(), name.c_str(), blocks.empty() ? "nullptr" : "DESCRIPTIONS");
        out += line;
    }
    return out;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "zubgen: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    const char* exePath = nullptr;
    const char* outPath = nullptr;
    const char* recordPath = nullptr;
    const char* imagePath = nullptr;
    long flatSegment = -1;
    int describe = 0;
    int fileCount = 1;
    std::string prefix;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--record") == 0 && i + 1 < argc) {
            recordPath = argv[++i];
        } else if (std::strcmp(argv[i], "--image") == 0 && i + 1 < argc) {
            imagePath = argv[++i];
        } else if (std::strcmp(argv[i], "--flat") == 0 && i + 1 < argc) {
            flatSegment = std::strtol(argv[++i], nullptr, 16) & 0xFFFF;
        } else if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc) {
            fileCount = std::atoi(argv[++i]);
            fileCount = fileCount < 1 ? 1 : fileCount > 64 ? 64 : fileCount;
        } else if (std::strcmp(argv[i], "--describe") == 0) {
            describe = 1;
        } else if (std::strcmp(argv[i], "--prefix") == 0 && i + 1 < argc) {
            prefix = argv[++i];
        } else if (exePath == nullptr) {
            exePath = argv[i];
        } else if (outPath == nullptr) {
            outPath = argv[i];
        } else {
            outPath = nullptr;
            break;
        }
    }
    if (exePath == nullptr || outPath == nullptr) {
        std::fprintf(stderr, "usage: zubgen PROGRAM.EXE OUTPUT.cpp [--record CODE.txt] "
                             "[--prefix NAME] [--describe] [--image FILE] "
                             "[--flat SEGMENT] [--files N]\n");
        return 2;
    }
    std::string error;
    if (flatSegment >= 0 ? !LoadFlat(exePath, static_cast<uint16_t>(flatSegment), error)
                         : !LoadProgram(exePath, error)) {
        return Fail(error);
    }
    if (recordPath != nullptr && *recordPath != '\0' && !ReadRecord(recordPath, error)) {
        return Fail(error);
    }
    if (imagePath != nullptr && !WriteImage(imagePath)) {
        return Fail(std::string("cannot write ") + imagePath);
    }

    // Roots: the entry, then every address the record saw reached other than by falling
    // through; then what the record executed and the descent has not yet found.
    std::vector<Address> roots{program.entry};
    roots.insert(roots.end(), program.arrivals.begin(), program.arrivals.end());
    leaders.insert(roots.begin(), roots.end());
    leaders.insert(program.hooks.begin(), program.hooks.end());
    Discover(roots);
    std::vector<Address> more;
    for (Address a : program.executed) {
        if (code.count(a) == 0) {
            more.push_back(a);
            leaders.insert(a);
        }
    }
    Discover(more);

    std::vector<Block> blocks;
    for (Address at : leaders) {
        Block block;
        if (CutBlock(at, block)) {
            blocks.push_back(std::move(block));
        }
    }
    const char* exeName = exePath;
    for (const char* p = exePath; *p != '\0'; p++) {
        if (*p == '/' || *p == '\\') {
            exeName = p + 1;
        }
    }
    std::vector<std::string> fileSources;
    std::string source = WriteSource(blocks, prefix, exeName, describe, fileCount, fileSources);
    std::vector<std::pair<std::string, std::string*>> files{{outPath, &source}};
    std::string stem = outPath;
    if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".cpp") == 0) {
        stem.resize(stem.size() - 4);
    }
    for (size_t i = 0; i < fileSources.size(); i++) {
        files.emplace_back(stem + "_file" + std::to_string(i + 1) + ".cpp", &fileSources[i]);
    }
    for (const auto& [path, text] : files) {
        std::ofstream out(path, std::ios::binary);
        out << *text;
        out.close();
        if (!out.good()) {
            return Fail("cannot write " + path);
        }
    }
    std::printf("zubgen: %zu instructions found, %zu blocks\n", code.size(), blocks.size());
    return 0;
}
