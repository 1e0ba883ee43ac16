// zubgen: makes translated blocks for a DOS program.
//
//   zubgen PROGRAM.EXE OUTPUT.cpp [--record CODE.txt] [--prefix NAME]
//          [--describe] [--image FILE] [--flat SEGMENT] [--files N] [--no-chain]
//
// With --files N the block functions are spread over OUTPUT_file1.cpp to OUTPUT_file<N-1>.cpp
// as well, for a build that compiles them side by side.
//
// Blocks are grouped into regions, one function each, in which a block goes on into a block of
// its region directly when its successor is known (the next instruction, a jump's target, both
// sides of a conditional jump, a call's target, the return points of a RET that the calls
// before it tell), while that block ends by the slice's cycle target (BlockChainTarget), as the
// dispatcher's rule has it, irqCheck and stopRequested are clear after a port access, and no
// hook is registered at the offset.
// Across such a chain the registers and flags stay in variables, and a flag is worked out only
// where a later instruction reads it or the chain returns. --no-chain makes every block a
// function that runs alone, for comparison.
// The program is loaded as the machine loads it (the machine's own StartMachine, from a pack
// that holds it under the name ZUB.EXE), so that segments and relocated values are those the
// blocks will meet. Code is found by recursive descent from the entry point and from the
// addresses in a code record written by `zubrun --record-code`, which also names the bytes of
// code that the program writes to: those instructions stay with the interpreter. The output is
// C++ source with the block functions, the sorted BlockTable and the ProgramCheck (named
// PREFIX_BLOCK_TABLE and PREFIX_PROGRAM_CHECK with --prefix). The same input always gives the
// same bytes.
#include <algorithm>
#include <cctype>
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
#include "dos/game_pack.h"
#include "dos/loader.h"
#include "emit.h"
#include "machine/machine_start.h"
#include "translated/block_runtime.h"
#include "translated/hooks.h"

namespace {

// Not the published FNV offset basis: a value of the generator's own.
constexpr uint64_t OFFSET_BASIS = 0x5A0B64C0DEB10C5Full;
// A block never runs longer than this many instructions.
constexpr int BLOCK_INSTRUCTIONS_MAX = 200;
// A region's function holds at most this many instructions, so that no function grows large
// enough to slow the compiler down.
constexpr size_t REGION_INSTRUCTIONS_MAX = 200;
// How far the search for the returns of a routine goes.
constexpr size_t RETURN_SEARCH_BLOCKS_MAX = 4000;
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
    int region = 0;
    int label = 0; // its place in its region's function
    // Where its code may go on directly (the blocks of its region it may chain into), and for
    // a block that ends in a near RET, the return points it knows.
    std::vector<uint16_t> returnPoints;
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
    return block.instructions.empty() ? 0 : 1;
}

std::vector<Block> blocks;
std::map<Address, int> blockAt;
int chaining = 1;

int IsNearReturn(const Instruction& in) {
    return in.opcode == 0xC2 || in.opcode == 0xC3;
}

// The offsets a block's code goes on to by itself, in its own segment, as the instructions say
// (a RET's return points come on top). withCalls 0 leaves out a call's target and takes its
// return point instead: the flow of one routine.
std::vector<uint16_t> Successors(const Block& block, int withCalls) {
    const Instruction& in = *block.instructions.back();
    const uint16_t next = in.Next();
    switch (in.flow) {
    case Flow::NEXT:
        return {next};
    case Flow::NEXT_ENDS:
        // POPF and STI ask the run loop for a look at the interrupt controller.
        return in.opcode == 0x9D || in.opcode == 0xFB ? std::vector<uint16_t>{}
                                                      : std::vector<uint16_t>{next};
    case Flow::BRANCH:
        return {in.target, next};
    case Flow::JUMP:
        return {in.target};
    case Flow::CALL:
        return {withCalls ? in.target : next};
    case Flow::FAR_JUMP:
        return in.farSegment == in.segment ? std::vector<uint16_t>{in.target}
                                           : std::vector<uint16_t>{};
    case Flow::FAR_CALL:
        return in.farSegment == in.segment && withCalls ? std::vector<uint16_t>{in.target}
                                                        : std::vector<uint16_t>{};
    case Flow::INTERRUPT:
        return in.opcode == 0xCE ? std::vector<uint16_t>{next} : std::vector<uint16_t>{};
    default:
        return {};
    }
}

int BlockAt(uint16_t segment, uint16_t offset) {
    auto it = blockAt.find(Make(segment, offset));
    return it == blockAt.end() ? -1 : it->second;
}

// A chain may go from block b straight into the block at offset: one of its own region, at an
// address where no hook is known.
int MayChain(const Block& b, uint16_t offset) {
    const uint16_t segment = SegmentOf(b.start);
    const int to = BlockAt(segment, offset);
    return chaining && to >= 0 && blocks[to].region == b.region &&
           program.hooks.count(Make(segment, offset)) == 0;
}

// Groups the blocks into regions, each one function: blocks joined by direct flow, the short
// jumps (loops) first, then calls and their return points, as long as a region stays small
// enough to compile quickly. Without chaining every block is a region of its own.
int FormRegions() {
    std::vector<int> parent(blocks.size());
    std::vector<size_t> size(blocks.size());
    for (size_t i = 0; i < blocks.size(); i++) {
        parent[i] = static_cast<int>(i);
        size[i] = blocks[i].instructions.size();
    }
    auto find = [&](int i) {
        while (parent[i] != i) {
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    };
    struct Edge {
        int kind; // 0 the routine's own flow, 1 a call or its return point
        uint32_t distance;
        int from, to;
    };
    std::vector<Edge> edges;
    for (size_t i = 0; chaining && i < blocks.size(); i++) {
        const Block& b = blocks[i];
        const uint16_t segment = SegmentOf(b.start);
        const Instruction& last = *b.instructions.back();
        auto add = [&](int kind, uint16_t offset) {
            const int to = BlockAt(segment, offset);
            if (to >= 0) {
                const int d = static_cast<int>(offset) - static_cast<int>(OffsetOf(b.start));
                edges.push_back(
                    Edge{kind, static_cast<uint32_t>(d < 0 ? -d : d), static_cast<int>(i), to});
            }
        };
        for (uint16_t offset : Successors(b, 0)) {
            add(0, offset);
        }
        if (last.flow == Flow::CALL ||
            (last.flow == Flow::FAR_CALL && last.farSegment == segment)) {
            add(1, last.target);
        }
        if (last.flow == Flow::CALL || last.flow == Flow::INDIRECT_CALL) {
            add(1, last.Next());
        }
    }
    std::stable_sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.distance < b.distance;
    });
    for (const Edge& e : edges) {
        int a = find(e.from);
        int b = find(e.to);
        if (a != b && size[a] + size[b] <= REGION_INSTRUCTIONS_MAX) {
            parent[b] = a;
            size[a] += size[b];
        }
    }
    std::map<int, int> regionOf;
    for (size_t i = 0; i < blocks.size(); i++) {
        auto found = regionOf.emplace(find(static_cast<int>(i)), static_cast<int>(regionOf.size()));
        blocks[i].region = found.first->second;
    }
    return static_cast<int>(regionOf.size());
}

// The blocks ending in a near RET that the code from a block reaches without returning
// first, following one routine's flow (over the calls it makes).
std::vector<int> ReturnsReached(int from) {
    std::vector<int> found;
    std::set<int> seen{from};
    std::vector<int> work{from};
    while (!work.empty() && seen.size() < RETURN_SEARCH_BLOCKS_MAX) {
        const Block& b = blocks[work.back()];
        work.pop_back();
        if (IsNearReturn(*b.instructions.back())) {
            found.push_back(static_cast<int>(&b - blocks.data()));
            continue;
        }
        for (uint16_t offset : Successors(b, 0)) {
            const int to = BlockAt(SegmentOf(b.start), offset);
            if (to >= 0 && seen.insert(to).second) {
                work.push_back(to);
            }
        }
    }
    return found;
}

// For every near RET, the return points of the direct calls whose routine reaches it, where
// the chain may go on there.
void FindReturnPoints() {
    std::map<int, std::vector<int>> returnsOf; // by the called block
    for (const Block& b : blocks) {
        const Instruction& last = *b.instructions.back();
        if (last.flow != Flow::CALL) {
            continue;
        }
        const int callee = BlockAt(last.segment, last.target);
        if (callee < 0) {
            continue;
        }
        auto it = returnsOf.find(callee);
        if (it == returnsOf.end()) {
            it = returnsOf.emplace(callee, ReturnsReached(callee)).first;
        }
        for (int r : it->second) {
            if (MayChain(blocks[r], last.Next())) {
                blocks[r].returnPoints.push_back(last.Next());
            }
        }
    }
    for (Block& b : blocks) {
        std::sort(b.returnPoints.begin(), b.returnPoints.end());
        b.returnPoints.erase(std::unique(b.returnPoints.begin(), b.returnPoints.end()),
                             b.returnPoints.end());
    }
}

// The arithmetic flags a block needs in the flag variables when it starts: those it reads
// before setting them, and those it does not set at all, which its exits hand on.
int FlagsNeededAtStart(const Block& b) {
    int need = 0;
    int written = 0;
    for (size_t i = b.instructions.size(); i-- > 0;) {
        const FlagEffect e = FlagEffects(*b.instructions[i]);
        need = (need & ~e.writes) | e.reads;
        written |= e.writes;
    }
    return need | (ARITHMETIC_FLAGS & ~written);
}

struct EdgeContext {
    const Block* block;
    int devices; // the block reaches a device: irqCheck and stopRequested may have changed
};

std::string Hex4(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", v);
    return text;
}

std::string EdgeGoTo(const void* context, uint16_t ip) {
    const EdgeContext& c = *static_cast<const EdgeContext*>(context);
    const Block& b = *c.block;
    std::string out;
    if (MayChain(b, ip)) {
        const Block& to = blocks[BlockAt(SegmentOf(b.start), ip)];
        out += "if (BlockEndsByTarget(cycles, " + std::to_string(to.instructions.size()) +
               ", chainTarget) && BlockHookedAt(" + Hex4(ip) + ") == 0" +
               (c.devices ? " && BlockStopOrIrqCheck(cpu) == 0" : "") + ") {\n";
        out += "    cycles += " + std::to_string(to.instructions.size()) + ";\n";
        out += "    goto B" + std::to_string(to.label) + ";\n}\n";
    }
    out += "BlockLeaveAt(cpu, " + Hex4(ip) + ");\ngoto X" + std::to_string(b.label) + ";\n";
    return out;
}

std::string EdgeLeave(const void* context, const std::string& ip, const std::string& cs) {
    const EdgeContext& c = *static_cast<const EdgeContext*>(context);
    std::string out = "BlockLeaveAt(cpu, " + ip + ");\n";
    if (!cs.empty()) {
        out += "cpu.CS = " + cs + ";\n";
    }
    return out + "goto X" + std::to_string(c.block->label) + ";\n";
}

// One block of a region's function: its label, its instructions with the flags that are
// needed right there, and its exit, where the flags that only the dispatcher can see are
// worked out before the function returns.
std::string BlockCode(const Block& b) {
    const size_t n = b.instructions.size();
    std::vector<FlagEffect> effects(n);
    for (size_t i = 0; i < n; i++) {
        effects[i] = FlagEffects(*b.instructions[i]);
    }
    // What the blocks it may chain into need from its flags.
    int need = 0;
    std::vector<uint16_t> next = Successors(b, 1);
    next.insert(next.end(), b.returnPoints.begin(), b.returnPoints.end());
    for (uint16_t offset : next) {
        if (MayChain(b, offset)) {
            need |= FlagsNeededAtStart(blocks[BlockAt(SegmentOf(b.start), offset)]);
        }
    }
    std::vector<int> hot(n, 0);
    std::vector<int> cold(n, 0);
    for (size_t i = n; i-- > 0;) {
        if (effects[i].deferred) {
            hot[i] = effects[i].writes & need;
        }
        need = (need & ~effects[i].writes) | effects[i].reads;
    }
    int laterWrites = 0;
    for (size_t i = n; i-- > 0;) {
        if (effects[i].deferred) {
            cold[i] = effects[i].writes & ~laterWrites & ~hot[i];
        }
        laterWrites |= effects[i].writes;
    }

    int devices = 0;
    for (const Instruction* in : b.instructions) {
        devices |= TouchesDevices(*in);
    }
    EdgeContext context{&b, devices};
    BlockExits exits{EdgeGoTo, EdgeLeave, &context, b.returnPoints};

    // The dispatcher enters at L, which counts the block's instructions; a block that goes on
    // into this one has counted them with its check of where this one ends, and enters at B.
    char line[160];
    std::snprintf(line, sizeof line, "L%d:\n    cycles += %zu;\nB%d: { // %04X:%04X\n", b.label, n,
                  b.label, SegmentOf(b.start), OffsetOf(b.start));
    std::string out = line;
    for (size_t i = 0; i < n; i++) {
        for (const std::string& v : FlagVariables(*b.instructions[i], hot[i] | cold[i])) {
            out += "    uint32_t f" + std::to_string(i) + v + " = 0;\n";
        }
    }
    int ended = 0;
    for (size_t i = 0; i < n; i++) {
        const Instruction& in = *b.instructions[i];
        out += "    { //";
        for (int k = 0; k < in.length; k++) {
            std::snprintf(line, sizeof line, " %02X", in.bytes[k]);
            out += line;
        }
        out += "\n";
        std::string statements;
        exits.instructionsAfter = static_cast<int>(n - i - 1);
        ended = EmitInstruction(in, static_cast<int>(i), hot[i] | cold[i], exits, statements);
        out += Indent(statements);
        out += "    }\n";
        out += FlagStatements(in, static_cast<int>(i), hot[i]);
    }
    if (!ended) {
        out += Indent(EdgeGoTo(&context, b.instructions.back()->Next()));
    }
    const std::string exitLabel = "X" + std::to_string(b.label);
    if (out.find("goto " + exitLabel + ";") != std::string::npos) {
        out += exitLabel + ":\n";
        for (size_t i = 0; i < n; i++) {
            out += FlagStatements(*b.instructions[i], static_cast<int>(i), cold[i]);
        }
        out += "    goto leave;\n";
    }
    return out + "}\n";
}

// Whether text uses name as a whole word.
int UsesName(const std::string& text, const std::string& name) {
    auto isName = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        if ((at == 0 || !isName(text[at - 1])) &&
            (at + name.size() >= text.size() || !isName(text[at + name.size()]))) {
            return 1;
        }
    }
    return 0;
}

// The function of a region: the registers and flags in variables from its start, a label per
// block, the state handed back to CpuState where the code leaves.
std::string RegionCode(const std::vector<int>& members, const std::string& name) {
    std::string body;
    for (int m : members) {
        body += BlockCode(blocks[m]);
    }
    // A block that no other one goes on into keeps only its dispatcher's entry.
    for (int m : members) {
        const std::string label = "B" + std::to_string(blocks[m].label);
        if (body.find("goto " + label + ";") == std::string::npos) {
            const size_t at = body.find("\n" + label + ": {");
            body.erase(at + 1, label.size() + 2);
        }
    }
    static const char* const REGISTERS[11][2] = {
        {"ax", "AX"}, {"cx", "CX"}, {"dx", "DX"}, {"bx", "BX"}, {"sp", "SP"}, {"bp", "BP"},
        {"si", "SI"}, {"di", "DI"}, {"es", "ES"}, {"ss", "SS"}, {"ds", "DS"}};
    std::string stores;
    std::string loads;
    std::string declarations;
    for (const auto& reg : REGISTERS) {
        if (UsesName(body, reg[0])) {
            declarations += std::string("    uint16_t ") + reg[0] + " = cpu." + reg[1] + ";\n";
            stores += std::string("cpu.") + reg[1] + " = " + reg[0] + ";\n";
            loads += std::string(reg[0]) + " = cpu." + reg[1] + ";\n";
        }
    }
    const std::string flags = "fl, cf, pf, af, zf, sf, of";
    stores += "cpu.FLAGS = BlockPackFlags(" + flags + ");\ncpu.cycles = cycles;\n";
    loads += "BlockUnpackFlags(cpu.FLAGS, " + flags + ");\ncycles = cpu.cycles;\n";
    // The hand-overs around an operation on CpuState, at the indentation of their line.
    for (const auto& [token, text] :
         {std::pair<std::string, const std::string*>{"@SYNC_OUT@", &stores},
          {"@SYNC_IN@", &loads}}) {
        for (size_t at = body.find(token); at != std::string::npos; at = body.find(token, at)) {
            const size_t lineStart = body.rfind('\n', at) + 1;
            const std::string indent = body.substr(lineStart, at - lineStart);
            std::string replacement;
            size_t p = 0;
            while (p < text->size()) {
                size_t e = text->find('\n', p);
                replacement += (p == 0 ? "" : indent) + text->substr(p, e - p + 1);
                p = e + 1;
            }
            replacement.pop_back(); // the line's own end follows
            body.replace(at, token.size(), replacement);
            at += replacement.size();
        }
    }
    std::string out = "\nint " + name + "(CpuState& cpu, int entry) {\n" + declarations;
    out += "    uint32_t fl = 0, cf = 0, pf = 0, af = 0, zf = 0, sf = 0, of = 0;\n";
    out += "    BlockUnpackFlags(cpu.FLAGS, " + flags + ");\n";
    out += "    uint64_t cycles = cpu.cycles;\n";
    if (UsesName(body, "chainTarget")) {
        // The dispatcher sets it before the chain and nothing changes it while the chain runs:
        // read once, it can stay in a register over the calls that the blocks make.
        out += "    const uint64_t chainTarget = BlockChainTarget;\n";
    }
    const int leaves = body.find("goto leave;") != std::string::npos;
    out += "    switch (entry) {\n";
    for (int m : members) {
        out += "    case " + std::to_string(blocks[m].label) + ":\n        goto L" +
               std::to_string(blocks[m].label) + ";\n";
    }
    out += "    default:\n        break;\n    }\n";
    out += body;
    if (leaves) {
        out += "leave:\n" + Indent(stores) + "    return 1;\n";
    }
    return out + "}\n";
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
// equal size, so that a build compiles them side by side; the main file declares them. Each
// region's function goes with the entry functions of its blocks, which the table names.
// The source of the regions: their functions, spread over fileCount - 1 block files of about
// equal instructions (or all in the main file when there is one), and the stub that enters a
// region at each block, which the block table names.
struct RegionSources {
    std::string functions;    // what the main file holds of them
    std::string declarations; // the stubs in the block files, declared for the main file's table
    std::vector<std::string> rowFunction; // the stub of each block
    size_t instructions = 0;
};

RegionSources PlaceRegions(const std::string& prefix, int fileCount, int regionCount,
                           std::vector<std::string>& fileSources) {
    RegionSources regions;
    char line[256];
    std::vector<std::vector<int>> members(regionCount);
    for (size_t i = 0; i < blocks.size(); i++) {
        Block& b = blocks[i];
        b.label = static_cast<int>(members[b.region].size());
        members[b.region].push_back(static_cast<int>(i));
        regions.instructions += b.instructions.size();
        std::snprintf(line, sizeof line, "%sBlock_%04X_%04X", prefix.c_str(), SegmentOf(b.start),
                      OffsetOf(b.start));
        regions.rowFunction.push_back(line);
    }
    FindReturnPoints();
    std::vector<std::string> stubs(fileCount > 1 ? fileCount - 1 : 1);
    size_t placed = 0; // instructions of the regions before this one, for fileCount of equal size
    for (int r = 0; r < regionCount; r++) {
        const Block& first = blocks[members[r][0]];
        std::snprintf(line, sizeof line, "%sChain_%04X_%04X", prefix.c_str(),
                      SegmentOf(first.start), OffsetOf(first.start));
        const std::string name = line;
        const size_t fileIndex =
            fileCount > 1 ? placed * (fileCount - 1) / regions.instructions : 0;
        for (int m : members[r]) {
            placed += blocks[m].instructions.size();
        }
        std::string& file = fileCount > 1 ? fileSources[fileIndex] : regions.functions;
        file += RegionCode(members[r], name);
        for (int m : members[r]) {
            stubs[fileIndex] += "\nint " + regions.rowFunction[m] +
                                "(CpuState& cpu) {\n    return " + name + "(cpu, " +
                                std::to_string(blocks[m].label) + ");\n}\n";
            if (fileCount > 1) {
                regions.declarations += "int " + regions.rowFunction[m] + "(CpuState& cpu);\n";
            }
        }
    }
    if (fileCount > 1) {
        for (size_t i = 0; i < fileSources.size(); i++) {
            fileSources[i] += "\n} // namespace\n" + stubs[i];
        }
    } else {
        regions.functions += stubs[0];
    }
    return regions;
}

// The block table's rows, sorted by address as the blocks are.
std::string RowsTable(const std::vector<std::string>& rowFunction) {
    std::string out = "\nconst BlockTableRow ROWS[] = {\n";
    char line[256];
    for (size_t i = 0; i < blocks.size(); i++) {
        std::snprintf(line, sizeof line, "    {0x%04X, 0x%04X, %s, %zu},\n",
                      SegmentOf(blocks[i].start), OffsetOf(blocks[i].start), rowFunction[i].c_str(),
                      blocks[i].instructions.size());
        out += line;
    }
    return out + "};\n";
}

// For the lock-step check: each row's instructions, by offset and bytes.
std::string DescriptionsTable() {
    std::string out = "\nconst BlockDescription DESCRIPTIONS[] = {\n";
    char line[256];
    for (const Block& block : blocks) {
        std::string offsets;
        std::string text;
        for (const Instruction* in : block.instructions) {
            std::snprintf(line, sizeof line, "0x%04X, ", in->offset);
            offsets += line;
            std::snprintf(line, sizeof line, "%s%04X:%04X", text.empty() ? "" : " | ", in->segment,
                          in->offset);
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
    return out + "};\n";
}

// The program check's ranges of code, each with its digest.
std::string RangesTable(const std::vector<Range>& ranges) {
    std::string out = "\nconst ProgramCheckRange RANGES[] = {\n";
    char line[256];
    for (const Range& range : ranges) {
        std::snprintf(line, sizeof line, "    {0x%05X, %u, 0x%016llXull},\n", range.start,
                      range.end - range.start,
                      static_cast<unsigned long long>(Hash(range.start, range.end)));
        out += line;
    }
    return out + "};\n";
}

// The tables the runtime is given: the block table, the program check and, for the lock-step
// check, the descriptions.
std::string PublicTables(const std::string& prefix, int describe, int regionCount,
                         size_t instructions, size_t rangeCount) {
    std::string out;
    char line[512];
    std::string name = prefix.empty() ? "" : prefix + "_";
    std::snprintf(line, sizeof line,
                  "// %zu rows, %d regions, %zu guest instructions.\n"
                  "extern const BlockTable %sBLOCK_TABLE;\n"
                  "const BlockTable %sBLOCK_TABLE = {%zu, %s};\n",
                  blocks.size(), regionCount, instructions, name.c_str(), name.c_str(),
                  blocks.size(), blocks.empty() ? "nullptr" : "ROWS");
    out += line;
    std::snprintf(line, sizeof line,
                  "extern const ProgramCheck %sPROGRAM_CHECK;\n"
                  "const ProgramCheck %sPROGRAM_CHECK = {0x%04X, 0x%04X, 0x%016llXull, %zu, "
                  "%s};\n",
                  name.c_str(), name.c_str(), SegmentOf(program.entry), OffsetOf(program.entry),
                  static_cast<unsigned long long>(OFFSET_BASIS), rangeCount,
                  rangeCount == 0 ? "nullptr" : "RANGES");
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

// The main source file, in the order it reads: the regions (or their declarations), the rows,
// the descriptions, the check's ranges, the public tables. The block files go to fileSources.
std::string WriteSource(const std::string& prefix, const char* exeName, int describe, int fileCount,
                        int regionCount, std::vector<std::string>& fileSources) {
    const std::string header = "// Generated by zubgen from " + std::string(exeName) +
                               ". Do not edit.\n" + "#include \"translated/block_code.h\"\n";
    std::string out = header;
    if (describe) {
        out += "#include \"translated/block_description.h\"\n";
    }
    fileSources.assign(fileCount > 1 ? fileCount - 1 : 0, header);
    for (std::string& source : fileSources) {
        source += "\nnamespace {\n";
    }
    RegionSources regions = PlaceRegions(prefix, fileCount, regionCount, fileSources);
    out += regions.declarations;
    out += "\nnamespace {\n" + regions.functions;
    if (!blocks.empty()) {
        out += RowsTable(regions.rowFunction);
    }
    if (describe && !blocks.empty()) {
        out += DescriptionsTable();
    }
    std::vector<Range> ranges = CheckRanges(blocks);
    if (!ranges.empty()) {
        out += RangesTable(ranges);
    }
    out += "\n} // namespace\n\n";
    return out + PublicTables(prefix, describe, regionCount, regions.instructions, ranges.size());
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "zubgen: %s\n", message.c_str());
    return 1;
}

struct ZubgenOptions {
    const char* exePath = nullptr;
    const char* outPath = nullptr;
    const char* recordPath = nullptr;
    const char* imagePath = nullptr;
    long flatSegment = -1; // a flat image loaded at this segment instead of an MZ program
    int describe = 0;
    int fileCount = 1;
    std::string prefix;
};

// 1 when the command line names the program and the output, with only known options.
int ParseArguments(int argc, char** argv, ZubgenOptions& options) {
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--record") == 0 && i + 1 < argc) {
            options.recordPath = argv[++i];
        } else if (std::strcmp(argv[i], "--image") == 0 && i + 1 < argc) {
            options.imagePath = argv[++i];
        } else if (std::strcmp(argv[i], "--flat") == 0 && i + 1 < argc) {
            options.flatSegment = std::strtol(argv[++i], nullptr, 16) & 0xFFFF;
        } else if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc) {
            int count = std::atoi(argv[++i]);
            options.fileCount = count < 1 ? 1 : count > 64 ? 64 : count;
        } else if (std::strcmp(argv[i], "--no-chain") == 0) {
            chaining = 0;
        } else if (std::strcmp(argv[i], "--describe") == 0) {
            options.describe = 1;
        } else if (std::strcmp(argv[i], "--prefix") == 0 && i + 1 < argc) {
            options.prefix = argv[++i];
        } else if (options.exePath == nullptr) {
            options.exePath = argv[i];
        } else if (options.outPath == nullptr) {
            options.outPath = argv[i];
        } else {
            return 0;
        }
    }
    return options.exePath != nullptr && options.outPath != nullptr;
}

// Finds the program's code and cuts it into blocks and regions; the number of regions.
int FindBlocks() {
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

    for (Address at : leaders) {
        Block block;
        if (CutBlock(at, block)) {
            blockAt[block.start] = static_cast<int>(blocks.size());
            blocks.push_back(std::move(block));
        }
    }
    return FormRegions();
}

// Writes the main source file and its block files beside it (OUTPUT_fileN.cpp).
int WriteOutputs(const ZubgenOptions& options, int regionCount) {
    const char* exeName = options.exePath;
    for (const char* p = options.exePath; *p != '\0'; p++) {
        if (*p == '/' || *p == '\\') {
            exeName = p + 1;
        }
    }
    std::vector<std::string> fileSources;
    std::string source = WriteSource(options.prefix, exeName, options.describe, options.fileCount,
                                     regionCount, fileSources);
    std::vector<std::pair<std::string, std::string*>> files{{options.outPath, &source}};
    std::string stem = options.outPath;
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
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    ZubgenOptions options;
    if (!ParseArguments(argc, argv, options)) {
        std::fprintf(stderr, "usage: zubgen PROGRAM.EXE OUTPUT.cpp [--record CODE.txt] "
                             "[--prefix NAME] [--describe] [--image FILE] "
                             "[--flat SEGMENT] [--files N] [--no-chain]\n");
        return 2;
    }
    std::string error;
    if (options.flatSegment >= 0
            ? !LoadFlat(options.exePath, static_cast<uint16_t>(options.flatSegment), error)
            : !LoadProgram(options.exePath, error)) {
        return Fail(error);
    }
    if (options.recordPath != nullptr && *options.recordPath != '\0' &&
        !ReadRecord(options.recordPath, error)) {
        return Fail(error);
    }
    if (options.imagePath != nullptr && !WriteImage(options.imagePath)) {
        return Fail(std::string("cannot write ") + options.imagePath);
    }
    int regionCount = FindBlocks();
    if (int status = WriteOutputs(options, regionCount); status != 0) {
        return status;
    }
    std::printf("zubgen: %zu instructions found, %zu blocks\n", code.size(), blocks.size());
    return 0;
}
