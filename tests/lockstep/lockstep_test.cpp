// Every translated block against the interpreter, in lock step: for the demo game, the CPU
// benchmark guest and the guest that goes through every instruction form, each block starts from
// the states the program was seen in at the block's address and from random registers and flags;
// the block and the interpreter, from the same state over the same instructions, must leave the
// same registers, flags, cycles, memory and port and VGA accesses.
//
// The processor runs alone here, against devices that answer port reads from a seeded random
// sequence and keep a VGA memory of their own, so that both runs see the same world.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/interpreter.h"
#include "cpu/run_loop.h"
#include "tools/zubgen/start_image.h"
#include "translated/block_description.h"
#include "translated/block_runtime.h"

extern const BlockTable DEMO_BLOCK_TABLE;
extern const BlockDescription* const DEMO_BLOCK_DESCRIPTIONS;
extern const BlockTable CPUBOUND_BLOCK_TABLE;
extern const BlockDescription* const CPUBOUND_BLOCK_DESCRIPTIONS;
extern const BlockTable BLOCKOPS_BLOCK_TABLE;
extern const BlockDescription* const BLOCKOPS_BLOCK_DESCRIPTIONS;

namespace {

// One access to a port or to the VGA window, in call order.
struct Access {
    char kind; // 'i' port in, 'o' port out, 'r' VGA read, 'w' VGA write
    uint32_t where;
    uint8_t value;
    bool operator==(const Access&) const = default;
};

struct LockstepDevices {
    std::mt19937 portValues;
    std::vector<Access> accesses;
    std::vector<uint8_t> vga = std::vector<uint8_t>(VGA_WINDOW_BYTES);
};

LockstepDevices Devices;

} // namespace

uint8_t PortIn(uint16_t port) {
    uint8_t v = static_cast<uint8_t>(Devices.portValues());
    Devices.accesses.push_back(Access{'i', port, v});
    return v;
}

void PortOut(uint16_t port, uint8_t value) {
    Devices.accesses.push_back(Access{'o', port, value});
}

uint8_t VgaMemoryRead(uint32_t linear) {
    uint8_t v = Devices.vga[linear - VGA_WINDOW_BASE];
    Devices.accesses.push_back(Access{'r', linear, v});
    return v;
}

void VgaMemoryWrite(uint32_t linear, uint8_t value) {
    Devices.vga[linear - VGA_WINDOW_BASE] = value;
    Devices.accesses.push_back(Access{'w', linear, value});
}

// The BIOS and DOS are not here: a service call returns at once.
void HostTrap(CpuState&, uint8_t) {}

int PicPendingVector() {
    return -1;
}

namespace {

// States recorded per block address, at most this many.
constexpr size_t RECORDED_STATES_MAX = 8;
constexpr int RANDOM_STATES = 8;
// How long the program runs on the interpreter to show the states its blocks start from.
constexpr int RECORD_INSTRUCTIONS = 3000000;
// The timer and keyboard interrupts are entered this often, as the devices would.
constexpr int TIMER_EVERY = 20000;
constexpr int KEYBOARD_EVERY = 90001;

struct Program {
    const char* name;
    const BlockTable* table;
    const BlockDescription* const* descriptions;
};

struct Outcome {
    CpuState cpu;
    std::vector<Access> accesses;
    std::vector<uint8_t> memory;
    std::vector<uint8_t> vga;
    int instructions = 0; // that the interpreter ran before leaving the block's path
};

uint32_t Key(uint16_t segment, uint16_t offset) {
    return (static_cast<uint32_t>(segment) << 16) | offset;
}

// Runs the program on the interpreter and keeps the first states seen at every block address.
std::map<uint32_t, std::vector<CpuState>> RecordStates(const Program& program, CpuState cpu) {
    std::map<uint32_t, size_t> rowOf;
    for (uint32_t i = 0; i < program.table->rowCount; i++) {
        rowOf[Key(program.table->rows[i].segment, program.table->rows[i].offset)] = i;
    }
    std::map<uint32_t, std::vector<CpuState>> states;
    Devices.portValues.seed(1);
    for (int n = 0; n < RECORD_INSTRUCTIONS && !cpu.stopRequested; n++) {
        if (n % TIMER_EVERY == TIMER_EVERY - 1 || n % KEYBOARD_EVERY == KEYBOARD_EVERY - 1 ||
            cpu.halted) {
            if (cpu.FLAGS & FLAG_IF) {
                EnterInterrupt(cpu, n % KEYBOARD_EVERY == KEYBOARD_EVERY - 1 ? 9 : 8);
            }
            cpu.halted = 0;
        }
        uint32_t key = Key(cpu.CS, cpu.IP);
        if (rowOf.count(key) != 0) {
            std::vector<CpuState>& seen = states[key];
            if (seen.size() < RECORDED_STATES_MAX) {
                seen.push_back(cpu);
            }
        }
        InterpretOne(cpu);
        Devices.accesses.clear();
    }
    return states;
}

CpuState RandomState(std::mt19937& random, uint16_t segment, uint16_t offset) {
    CpuState cpu;
    uint16_t* words = &cpu.AX;
    for (int i = 0; i < 12; i++) {
        words[i] = static_cast<uint16_t>(random());
    }
    cpu.CS = segment;
    cpu.IP = offset;
    cpu.FLAGS = static_cast<uint16_t>((random() & 0x0FD5) | 0x0002);
    cpu.cycles = random() & 0xFFFFFF;
    return cpu;
}

void Restore(const std::vector<uint8_t>& memory, const std::vector<uint8_t>& vga, uint32_t seed) {
    std::memcpy(GuestMemory, memory.data(), GUEST_MEMORY_BYTES);
    Devices.vga = vga;
    Devices.accesses.clear();
    Devices.portValues.seed(seed);
}

// The interpreter over the block's instructions: it stops when the next instruction would not
// be the block's next one, which happens only where a division has entered its handler.
int InterpretBlock(CpuState& cpu, uint16_t segment, const BlockDescription& d) {
    for (int k = 0; k < d.instructionCount; k++) {
        InterpretOne(cpu);
        if (k + 1 < d.instructionCount && (cpu.CS != segment || cpu.IP != d.offsets[k + 1])) {
            return k + 1;
        }
    }
    return d.instructionCount;
}

std::string Hex(uint64_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(v));
    return text;
}

// The first difference between the two runs, or "" when there is none.
std::string FirstDifference(const Outcome& block, const Outcome& interp,
                            const BlockDescription& d) {
    static const char* const NAMES[14] = {"AX", "CX", "DX", "BX", "SP", "BP", "SI",
                                          "DI", "ES", "CS", "SS", "DS", "IP", "FLAGS"};
    const uint16_t* a = &block.cpu.AX;
    const uint16_t* b = &interp.cpu.AX;
    for (int i = 0; i < 14; i++) {
        if (a[i] != b[i]) {
            return std::string(NAMES[i]) + " block " + Hex(a[i]) + " interpreter " + Hex(b[i]);
        }
    }
    // A block adds its whole count at entry, also when a division stops it early.
    uint64_t expected = interp.cpu.cycles + (d.instructionCount - interp.instructions);
    if (block.cpu.cycles != expected) {
        return "cycles block " + Hex(block.cpu.cycles) + " interpreter " + Hex(expected);
    }
    if (block.cpu.halted != interp.cpu.halted ||
        block.cpu.stopRequested != interp.cpu.stopRequested) {
        return "run flags";
    }
    // After IRET a block asks the run loop to look at the interrupt controller whatever IF.
    bool iretAsks = d.lastOpcode == 0xCF && interp.instructions == d.instructionCount &&
                    block.cpu.irqCheck == 1;
    if (block.cpu.irqCheck != interp.cpu.irqCheck && !iretAsks) {
        return "irqCheck block " + Hex(block.cpu.irqCheck) + " interpreter " +
               Hex(interp.cpu.irqCheck);
    }
    size_t n = std::min(block.accesses.size(), interp.accesses.size());
    for (size_t i = 0; i < n; i++) {
        if (!(block.accesses[i] == interp.accesses[i])) {
            return "access " + std::to_string(i) + ": block " + block.accesses[i].kind + " " +
                   Hex(block.accesses[i].where) + "=" + Hex(block.accesses[i].value) +
                   " interpreter " + interp.accesses[i].kind + " " + Hex(interp.accesses[i].where) +
                   "=" + Hex(interp.accesses[i].value);
        }
    }
    if (block.accesses.size() != interp.accesses.size()) {
        return "access count block " + std::to_string(block.accesses.size()) + " interpreter " +
               std::to_string(interp.accesses.size());
    }
    if (std::memcmp(block.memory.data(), interp.memory.data(), GUEST_MEMORY_BYTES) != 0) {
        uint32_t i = 0;
        while (block.memory[i] == interp.memory[i]) {
            i++;
        }
        return "memory at " + Hex(i) + ": block " + Hex(block.memory[i]) + " interpreter " +
               Hex(interp.memory[i]);
    }
    if (block.vga != interp.vga) {
        return "VGA memory";
    }
    return "";
}

// Whether the run that has just ended changed the block's own code: a random stack or
// destination may point anywhere.
bool WritesOwnCode(uint16_t segment, const BlockDescription& d,
                   const std::vector<uint8_t>& before) {
    const uint32_t base = static_cast<uint32_t>(segment) * 16;
    for (uint32_t a = base + d.offsets[0]; a < base + d.end; a++) {
        if (GuestMemory[a] != before[a]) {
            return true;
        }
    }
    return false;
}

class BlockLockstep : public ::testing::TestWithParam<Program> {};

TEST_P(BlockLockstep, EveryBlockLeavesWhatTheInterpreterLeaves) {
    const Program& program = GetParam();
    ASSERT_NE(program.table->rowCount, 0u) << "no blocks were made for " << program.name;
    CpuState start;
    ASSERT_TRUE(ReadStartImage(std::string(ZUB_LOCKSTEP_DIR) + "/" + program.name + ".img", start))
        << "the image of " << program.name << " is missing: build the lockstep_tests target";
    const std::vector<uint8_t> image(GuestMemory, GuestMemory + GUEST_MEMORY_BYTES);
    std::vector<uint8_t> vgaStart(VGA_WINDOW_BYTES);
    Devices.vga = vgaStart;
    std::map<uint32_t, std::vector<CpuState>> recorded = RecordStates(program, start);
    // The memory as the program has left it: every state starts from it. Code that ran only
    // once may since have become a buffer, so the blocks' code is put back as it was loaded.
    std::vector<uint8_t> memory(GuestMemory, GuestMemory + GUEST_MEMORY_BYTES);
    for (uint32_t row = 0; row < program.table->rowCount; row++) {
        const BlockDescription& d = (*program.descriptions)[row];
        const uint32_t base = static_cast<uint32_t>(program.table->rows[row].segment) * 16;
        for (uint32_t a = base + d.offsets[0]; a < base + d.end; a++) {
            memory[a] = image[a];
        }
    }
    const std::vector<uint8_t> vga = Devices.vga;

    std::mt19937 random(12345);
    size_t cases = 0;
    size_t overwriting = 0;
    size_t blocksReached = 0;
    int failures = 0;
    Outcome block;
    Outcome interp;
    for (uint32_t row = 0; row < program.table->rowCount && failures < 10; row++) {
        const BlockTableRow& r = program.table->rows[row];
        const BlockDescription& d = (*program.descriptions)[row];
        std::vector<CpuState> states = recorded[Key(r.segment, r.offset)];
        blocksReached += states.empty() ? 0 : 1;
        for (int i = 0; i < RANDOM_STATES; i++) {
            states.push_back(RandomState(random, r.segment, r.offset));
        }
        for (size_t s = 0; s < states.size() && failures < 10; s++) {
            const uint32_t seed = static_cast<uint32_t>(random());
            Restore(memory, vga, seed);
            block.cpu = states[s];
            ASSERT_EQ(r.function(block.cpu), 1);
            block.accesses = Devices.accesses;
            block.memory.assign(GuestMemory, GuestMemory + GUEST_MEMORY_BYTES);
            block.vga = Devices.vga;

            Restore(memory, vga, seed);
            interp.cpu = states[s];
            interp.instructions = InterpretBlock(interp.cpu, r.segment, d);
            interp.accesses = Devices.accesses;
            interp.memory.assign(GuestMemory, GuestMemory + GUEST_MEMORY_BYTES);
            interp.vga = Devices.vga;
            if (WritesOwnCode(r.segment, d, memory)) {
                overwriting++; // an interpreter would run other instructions than the block
                continue;
            }
            cases++;

            std::string difference = FirstDifference(block, interp, d);
            if (!difference.empty()) {
                failures++;
                ADD_FAILURE() << program.name << " block " << Hex(r.segment) << ":" << Hex(r.offset)
                              << " (" << d.text << ") from "
                              << (s + RANDOM_STATES < states.size() ? "a recorded" : "a random")
                              << " state: " << difference << " (the interpreter ran "
                              << interp.instructions << " of " << d.instructionCount
                              << " instructions and stopped at " << Hex(interp.cpu.CS) << ":"
                              << Hex(interp.cpu.IP) << ")";
            }
        }
    }
    std::printf("%s: %u blocks, %zu reached while the program ran, %zu cases, %zu states left "
                "out because the block wrote over its own code from them\n",
                program.name, program.table->rowCount, blocksReached, cases, overwriting);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, BlockLockstep,
    ::testing::Values(Program{"DEMO", &DEMO_BLOCK_TABLE, &DEMO_BLOCK_DESCRIPTIONS},
                      Program{"CPUBOUND", &CPUBOUND_BLOCK_TABLE, &CPUBOUND_BLOCK_DESCRIPTIONS},
                      Program{"BLOCKOPS", &BLOCKOPS_BLOCK_TABLE, &BLOCKOPS_BLOCK_DESCRIPTIONS}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
