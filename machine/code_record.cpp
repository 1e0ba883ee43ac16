// The code record: what the program executed while the machine ran it, for the block generator
// (zubgen --record). It names every code address the interpreter executed, the addresses it
// reached other than by falling through from the instruction before (the targets of indirect
// jumps, calls and returns, and interrupt handlers), and the bytes of executed code that had
// changed since the program was loaded. With the record the machine runs on the interpreter
// alone and asks the recorder before every instruction.
//
//   line           meaning
//   e SSSS:OOOO    an instruction executed at SSSS:OOOO
//   a SSSS:OOOO    reached other than by falling through
//   w LLLLL        a linear byte of executed code that the program had written to
#include "core/machine_face.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/run_loop.h"
#include "translated/block_runtime.h"

namespace {

constexpr size_t SEGMENT_BITMAP_BYTES = 65536 / 8;
// No instruction of this machine is longer than this without prefixes: the bytes compared with
// the loaded image at each executed instruction.
constexpr uint32_t INSTRUCTION_BYTES_MAX = 6;
// A step forward of at most this many bytes counts as falling through (prefixes included).
constexpr uint16_t FALL_THROUGH_BYTES_MAX = 10;
constexpr uint8_t IRET_OPCODE = 0xCF;

struct CodeRecordState {
    BlockHookFn machineHook = nullptr;
    std::vector<uint8_t> loaded;                       // guest memory as the program was loaded
    std::map<uint16_t, std::vector<uint8_t>> executed; // per code segment, a bit per offset
    std::map<uint16_t, std::vector<uint8_t>> arrivals;
    std::set<uint32_t> written;
    uint16_t lastCS = 0;
    uint16_t lastIP = 0;
    int started = 0;
};

CodeRecordState Record;

void Mark(std::map<uint16_t, std::vector<uint8_t>>& bitmaps, uint16_t segment, uint16_t offset) {
    std::vector<uint8_t>& bits = bitmaps[segment];
    if (bits.empty()) {
        bits.assign(SEGMENT_BITMAP_BYTES, 0);
    }
    bits[offset >> 3] |= static_cast<uint8_t>(1u << (offset & 7));
}

void Note(const CpuState& cpu) {
    CodeRecordState& r = Record;
    Mark(r.executed, cpu.CS, cpu.IP);
    if (r.started) {
        const uint16_t step = static_cast<uint16_t>(cpu.IP - r.lastIP);
        const uint32_t last = static_cast<uint32_t>(r.lastCS) * 16 + r.lastIP;
        // A return from an interrupt lands wherever the program was: not a place to start.
        const bool fromIret = GuestMemory[last] == IRET_OPCODE;
        if ((cpu.CS != r.lastCS || step == 0 || step > FALL_THROUGH_BYTES_MAX) && !fromIret) {
            Mark(r.arrivals, cpu.CS, cpu.IP);
        }
    }
    r.started = 1;
    r.lastCS = cpu.CS;
    r.lastIP = cpu.IP;
    const uint32_t linear = static_cast<uint32_t>(cpu.CS) * 16 + cpu.IP;
    for (uint32_t a = linear; a < linear + INSTRUCTION_BYTES_MAX && a < VGA_WINDOW_BASE; a++) {
        if (GuestMemory[a] != r.loaded[a]) {
            r.written.insert(a);
        }
    }
}

int RecordingHook(CpuState& cpu, uint64_t targetCycles) {
    Note(cpu);
    return Record.machineHook(cpu, targetCycles);
}

void WriteBitmaps(std::string& text, char kind,
                  const std::map<uint16_t, std::vector<uint8_t>>& bitmaps) {
    char line[32];
    for (const auto& [segment, bits] : bitmaps) {
        for (uint32_t offset = 0; offset < 65536; offset++) {
            if ((bits[offset >> 3] >> (offset & 7)) & 1) {
                std::snprintf(line, sizeof line, "%c %04X:%04X\n", kind, segment, offset);
                text += line;
            }
        }
    }
}

} // namespace

// Keeps the loaded image and puts the recorder in front of the block hook.
void MachineRecordCode() {
    CodeRecordState& r = Record;
    r.loaded.assign(GuestMemory, GuestMemory + GUEST_MEMORY_BYTES);
    r.machineHook = BlockHook;
    // The interpreter alone, asked about before every instruction; the hooks still run.
    BlockRuntime.checkEnabled = 0;
    BlockHook = RecordingHook;
    BlockStopSegments = nullptr;
    BlockStopOffsets = nullptr;
}

std::string MachineCodeRecordText() {
    std::string text = "# zubrun code record: e executed, a reached other than by falling "
                       "through, w code written to\n";
    WriteBitmaps(text, 'e', Record.executed);
    WriteBitmaps(text, 'a', Record.arrivals);
    char line[32];
    for (uint32_t linear : Record.written) {
        std::snprintf(line, sizeof line, "w %05X\n", linear);
        text += line;
    }
    return text;
}
