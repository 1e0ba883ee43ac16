// Every translated block against the interpreter, in lock step: for the demo game, the CPU
// benchmark guest and the guest that goes through every instruction form, each block starts from
// the states the program was seen in at the block's address and from random registers and flags;
// the block and the interpreter, from the same state over the same instructions, must leave the
// same registers, flags, cycles, memory and port and VGA accesses.
//
// Then the chains: from the same states, the generated code runs on from block to block up to a
// random cycle target, and is cut by an interrupt request, the program's end or the slice's end
// at a port access, or by hooks registered before it starts or at a port access while it runs.
// It must stop no later than the dispatcher would, running the same blocks one at a time, and
// leave what both those blocks and the interpreter leave after the same instructions; and it
// never runs past the instruction at which the interpreter, aimed at the same target, stops.
//
// The processor runs alone here, against devices that answer port reads from a seeded random
// sequence and keep a VGA memory of their own, so that every run sees the same world.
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
#include "translated/block_code.h"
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

// What a device does at one port access while code runs, as the machine's devices may.
enum class DeviceEvent {
    NONE,
    INTERRUPT,   // a request becomes deliverable: irqCheck
    STOP,        // the program has ended: stopRequested
    SLICE_END,   // a busy wait seen: the cycles move up to the slice's target
    HOOKS_LATER, // hooks registered (by host code the access reaches)
};

struct LockstepDevices {
    std::mt19937 portValues;
    std::vector<Access> accesses;
    std::vector<uint8_t> vga = std::vector<uint8_t>(VGA_WINDOW_BYTES);
    CpuState* running = nullptr;
    DeviceEvent event = DeviceEvent::NONE;
    int eventAt = 0; // the port access (counted from 0) after which it happens
    int portAccesses = 0;
    uint64_t sliceTarget = 0;
    std::vector<uint32_t> hooks; // segment << 16 | offset
};

LockstepDevices Devices;

void NoHook(CpuState&) {}

void RegisterHooks(const std::vector<uint32_t>& hooks) {
    for (uint32_t at : hooks) {
        RegisterHook(static_cast<uint16_t>(at >> 16), static_cast<uint16_t>(at), NoHook);
    }
}

void PortAccessed() {
    if (Devices.running == nullptr || Devices.portAccesses++ != Devices.eventAt) {
        return;
    }
    CpuState& cpu = *Devices.running;
    switch (Devices.event) {
    case DeviceEvent::INTERRUPT:
        cpu.irqCheck = 1;
        break;
    case DeviceEvent::STOP:
        cpu.stopRequested = 1;
        break;
    case DeviceEvent::SLICE_END:
        if (cpu.cycles < Devices.sliceTarget) {
            cpu.cycles = Devices.sliceTarget;
        }
        break;
    case DeviceEvent::HOOKS_LATER:
        RegisterHooks(Devices.hooks);
        break;
    case DeviceEvent::NONE:
        break;
    }
}

} // namespace

uint8_t PortIn(uint16_t port) {
    uint8_t v = static_cast<uint8_t>(Devices.portValues());
    Devices.accesses.push_back(Access{'i', port, v});
    PortAccessed();
    return v;
}

void PortOut(uint16_t port, uint8_t value) {
    Devices.accesses.push_back(Access{'o', port, value});
    PortAccessed();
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

// Every run starts from the same memory, VGA memory, port values and devices, with no hooks.
void Restore(const std::vector<uint8_t>& memory, const std::vector<uint8_t>& vga, uint32_t seed) {
    std::memcpy(GuestMemory, memory.data(), GUEST_MEMORY_BYTES);
    Devices.vga = vga;
    Devices.accesses.clear();
    Devices.portValues.seed(seed);
    Devices.running = nullptr;
    Devices.portAccesses = 0;
    ClearHooks();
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

// The first difference between a run of translated code and another run over the same
// instructions (named other), or "" when there is none. cycles is what the translated run's
// cycles must be; mayAskIrq says that it may have irqCheck set where the other has not (IRET
// asks the run loop to look at the interrupt controller whatever IF).
std::string FirstDifference(const Outcome& block, const Outcome& interp, const char* other,
                            uint64_t cycles, bool mayAskIrq) {
    static const char* const NAMES[14] = {"AX", "CX", "DX", "BX", "SP", "BP", "SI",
                                          "DI", "ES", "CS", "SS", "DS", "IP", "FLAGS"};
    const std::string versus = std::string(" ") + other + " ";
    const uint16_t* a = &block.cpu.AX;
    const uint16_t* b = &interp.cpu.AX;
    for (int i = 0; i < 14; i++) {
        if (a[i] != b[i]) {
            return std::string(NAMES[i]) + " blocks " + Hex(a[i]) + versus + Hex(b[i]);
        }
    }
    if (block.cpu.cycles != cycles) {
        return "cycles blocks " + Hex(block.cpu.cycles) + versus + Hex(cycles);
    }
    if (block.cpu.halted != interp.cpu.halted ||
        block.cpu.stopRequested != interp.cpu.stopRequested) {
        return "run flags";
    }
    if (block.cpu.irqCheck != interp.cpu.irqCheck && !(mayAskIrq && block.cpu.irqCheck == 1)) {
        return "irqCheck blocks " + Hex(block.cpu.irqCheck) + versus + Hex(interp.cpu.irqCheck);
    }
    size_t n = std::min(block.accesses.size(), interp.accesses.size());
    for (size_t i = 0; i < n; i++) {
        if (!(block.accesses[i] == interp.accesses[i])) {
            return "access " + std::to_string(i) + ": blocks " + block.accesses[i].kind + " " +
                   Hex(block.accesses[i].where) + "=" + Hex(block.accesses[i].value) + versus +
                   interp.accesses[i].kind + " " + Hex(interp.accesses[i].where) + "=" +
                   Hex(interp.accesses[i].value);
        }
    }
    if (block.accesses.size() != interp.accesses.size()) {
        return "access count blocks " + std::to_string(block.accesses.size()) + versus +
               std::to_string(interp.accesses.size());
    }
    if (std::memcmp(block.memory.data(), GuestMemory, GUEST_MEMORY_BYTES) != 0) {
        uint32_t i = 0;
        while (block.memory[i] == GuestMemory[i]) {
            i++;
        }
        return "memory at " + Hex(i) + ": blocks " + Hex(block.memory[i]) + versus +
               Hex(GuestMemory[i]);
    }
    if (block.vga != Devices.vga) {
        return "VGA memory";
    }
    return "";
}

// The outcome of the run that has just ended; the memory is the caller's to compare.
void Keep(Outcome& outcome, bool withMemory) {
    outcome.accesses = Devices.accesses;
    if (withMemory) {
        outcome.memory.assign(GuestMemory, GuestMemory + GUEST_MEMORY_BYTES);
        outcome.vga = Devices.vga;
    }
}

// The linear ranges of every block's code.
std::vector<std::pair<uint32_t, uint32_t>> CodeRanges(const Program& program) {
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    for (uint32_t row = 0; row < program.table->rowCount; row++) {
        const BlockDescription& d = (*program.descriptions)[row];
        const uint32_t base = static_cast<uint32_t>(program.table->rows[row].segment) * 16;
        ranges.emplace_back(base + d.offsets[0], base + d.end);
    }
    return ranges;
}

// Whether the run that has just ended changed code of the given ranges: a random stack or
// destination may point anywhere, and an interpreter would then run other instructions than
// the blocks.
bool WritesCode(const std::vector<std::pair<uint32_t, uint32_t>>& ranges,
                const std::vector<uint8_t>& before) {
    for (const auto& [start, end] : ranges) {
        if (std::memcmp(GuestMemory + start, before.data() + start, end - start) != 0) {
            return true;
        }
    }
    return false;
}

// A program's blocks, its start image and the states its blocks were seen in.
class BlockLockstep : public ::testing::TestWithParam<Program> {
protected:
    void SetUp() override {
        const Program& program = GetParam();
        ASSERT_NE(program.table->rowCount, 0u) << "no blocks were made for " << program.name;
        CpuState start;
        ASSERT_TRUE(
            ReadStartImage(std::string(ZUB_LOCKSTEP_DIR) + "/" + program.name + ".img", start))
            << "the image of " << program.name << " is missing: build the lockstep_tests target";
        const std::vector<uint8_t> image(GuestMemory, GuestMemory + GUEST_MEMORY_BYTES);
        Devices.vga.assign(VGA_WINDOW_BYTES, 0);
        Devices.running = nullptr;
        ClearHooks();
        BlockChainTarget = 0;
        recorded = RecordStates(program, start);
        // The memory as the program has left it: every state starts from it. Code that ran
        // only once may since have become a buffer, so the blocks' code is put back as it was
        // loaded.
        memory.assign(GuestMemory, GuestMemory + GUEST_MEMORY_BYTES);
        code = CodeRanges(program);
        for (const auto& [begin, end] : code) {
            std::copy(image.begin() + begin, image.begin() + end, memory.begin() + begin);
        }
        vga = Devices.vga;
        for (uint32_t row = 0; row < program.table->rowCount; row++) {
            const BlockTableRow& r = program.table->rows[row];
            rowAt[Key(r.segment, r.offset)] = row;
        }
    }

    // The recorded states at a row's address, then random ones.
    std::vector<CpuState> StatesOf(const BlockTableRow& r, std::mt19937& random) {
        std::vector<CpuState> states = recorded[Key(r.segment, r.offset)];
        for (int i = 0; i < RANDOM_STATES; i++) {
            states.push_back(RandomState(random, r.segment, r.offset));
        }
        return states;
    }

    // Runs the blocks one at a time, as the dispatcher chains them, up to cycles `until`: it
    // stops earlier where the dispatcher returns to the run loop (irqCheck, stopRequested, a
    // block that would end past the target, no block, a hook at the address of any block but
    // the first, whose hooks the dispatcher has run). Adds the addresses of the blocks it runs
    // to visited.
    void RunDispatched(CpuState& cpu, uint64_t target, uint64_t until,
                       std::vector<uint32_t>* visited) {
        const Program& program = GetParam();
        for (bool first = true; cpu.cycles < until; first = false) {
            auto row = rowAt.find(Key(cpu.CS, cpu.IP));
            if (row == rowAt.end() ||
                cpu.cycles + (*program.descriptions)[row->second].instructionCount > target) {
                return;
            }
            for (int i = 0; i < Hooks.count && !first; i++) {
                if (Hooks.entries[i].segment == cpu.CS && Hooks.entries[i].offset == cpu.IP) {
                    return;
                }
            }
            if (visited != nullptr) {
                visited->push_back(row->first);
            }
            BlockChainTarget = 0;
            program.table->rows[row->second].function(cpu);
            if (cpu.irqCheck != 0 || cpu.stopRequested != 0) {
                return;
            }
        }
    }

    std::map<uint32_t, std::vector<CpuState>> recorded;
    std::vector<uint8_t> memory;
    std::vector<uint8_t> vga;
    std::vector<std::pair<uint32_t, uint32_t>> code;
    std::map<uint32_t, uint32_t> rowAt;
};

TEST_P(BlockLockstep, EveryBlockLeavesWhatTheInterpreterLeaves) {
    const Program& program = GetParam();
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
        // The dispatcher's count, by which it tells whether the block ends by the target.
        EXPECT_EQ(r.instructions, d.instructionCount) << Hex(r.segment) << ":" << Hex(r.offset);
        std::vector<CpuState> states = StatesOf(r, random);
        blocksReached += states.size() > RANDOM_STATES ? 1 : 0;
        const std::vector<std::pair<uint32_t, uint32_t>> own{code[row]};
        for (size_t s = 0; s < states.size() && failures < 10; s++) {
            const uint32_t seed = static_cast<uint32_t>(random());
            Restore(memory, vga, seed);
            block.cpu = states[s];
            BlockChainTarget = 0; // the block alone
            ASSERT_EQ(r.function(block.cpu), 1);
            Keep(block, true);

            Restore(memory, vga, seed);
            interp.cpu = states[s];
            interp.instructions = InterpretBlock(interp.cpu, r.segment, d);
            Keep(interp, false);
            if (WritesCode(own, memory)) {
                overwriting++; // an interpreter would run other instructions than the block
                continue;
            }
            cases++;

            // A block that a division stops early gives back the count of the instructions
            // after it.
            const bool iret = d.lastOpcode == 0xCF && interp.instructions == d.instructionCount;
            std::string difference =
                FirstDifference(block, interp, "interpreter", interp.cpu.cycles, iret);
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

// A byte of the program's code (never in the VGA window, so reading it is no access).
uint8_t Code(uint16_t segment, uint16_t offset) {
    return GuestMemory[static_cast<uint32_t>(segment) * 16 + offset];
}

// The interpreter up to cycles `until`. lastWasIret tells whether the last instruction it ran was
// an IRET.
void InterpretUntilCycles(CpuState& cpu, uint64_t until, bool& lastWasIret) {
    lastWasIret = false;
    while (cpu.cycles < until) {
        lastWasIret = Code(cpu.CS, cpu.IP) == 0xCF;
        InterpretOne(cpu);
    }
}

TEST_P(BlockLockstep, EveryChainStopsWhereTheDispatcherWouldAndLeavesWhatTheInterpreterLeaves) {
    const Program& program = GetParam();
    std::mt19937 random(54321);
    // How each case is cut, in turn.
    const DeviceEvent EVENTS[] = {DeviceEvent::NONE, DeviceEvent::INTERRUPT,
                                  DeviceEvent::STOP, DeviceEvent::SLICE_END,
                                  DeviceEvent::NONE, DeviceEvent::HOOKS_LATER};
    size_t cases = 0;
    size_t overwriting = 0;
    size_t chained = 0;     // cases whose chain ran more than one block
    size_t cutByDevice = 0; // cases whose chain saw its device event happen
    size_t cutByHook = 0;   // cases whose chain stopped at a hooked address
    int failures = 0;
    Outcome chain;
    Outcome other;
    for (uint32_t row = 0; row < program.table->rowCount && failures < 10; row++) {
        const BlockTableRow& r = program.table->rows[row];
        std::vector<CpuState> states = StatesOf(r, random);
        for (size_t s = 0; s < states.size() && failures < 10; s++) {
            // The run loop calls the dispatcher with these clear.
            CpuState start = states[s];
            start.irqCheck = 0;
            start.stopRequested = 0;
            start.halted = 0;
            const uint32_t seed = static_cast<uint32_t>(random());
            // The dispatcher calls a block only when it ends by the target.
            const uint64_t target =
                start.cycles + (*program.descriptions)[row].instructionCount + random() % 1500;
            const size_t kind = (row + s) % std::size(EVENTS);
            const DeviceEvent event = EVENTS[kind];
            const int eventAt = static_cast<int>(random() % 3);
            // Hooks at blocks that the dispatcher would reach: before the start in every fifth
            // case, or registered at a port access.
            std::vector<uint32_t> hooks;
            const bool hooksBefore = kind == 4;
            if (hooksBefore || event == DeviceEvent::HOOKS_LATER) {
                Restore(memory, vga, seed);
                CpuState probe = start;
                std::vector<uint32_t> visited;
                RunDispatched(probe, target, target, &visited);
                for (size_t i = 1 + random() % 4; i < visited.size() && hooks.size() < 3;
                     i += 1 + random() % 8) {
                    hooks.push_back(visited[i]);
                }
            }
            auto prepare = [&](CpuState& cpu) {
                Restore(memory, vga, seed);
                cpu = start;
                Devices.running = &cpu;
                Devices.event = event;
                Devices.eventAt = eventAt;
                Devices.sliceTarget = target;
                Devices.hooks = hooks;
                if (hooksBefore) {
                    RegisterHooks(hooks);
                }
            };

            prepare(chain.cpu);
            BlockChainTarget = target;
            ASSERT_EQ(r.function(chain.cpu), 1);
            BlockChainTarget = 0;
            const bool deviceEvent = event != DeviceEvent::NONE && Devices.portAccesses > eventAt;
            bool atHook = false;
            for (int i = 0; i < Hooks.count; i++) {
                atHook |= Hooks.entries[i].segment == chain.cpu.CS &&
                          Hooks.entries[i].offset == chain.cpu.IP;
            }
            Keep(chain, true);
            if (WritesCode(code, memory)) {
                overwriting++;
                continue;
            }
            cases++;
            cutByDevice += deviceEvent ? 1 : 0;
            cutByHook += atHook ? 1 : 0;

            std::string difference;
            const char* against = "dispatcher";
            prepare(other.cpu);
            RunDispatched(other.cpu, target, chain.cpu.cycles, nullptr);
            Keep(other, false);
            difference = FirstDifference(chain, other, against, other.cpu.cycles, false);
            chained += other.cpu.cycles - start.cycles >
                               static_cast<uint64_t>((*program.descriptions)[row].instructionCount)
                           ? 1
                           : 0;
            if (difference.empty()) {
                against = "interpreter";
                prepare(other.cpu);
                bool iret = false;
                InterpretUntilCycles(other.cpu, chain.cpu.cycles, iret);
                Keep(other, false);
                difference = FirstDifference(chain, other, against, other.cpu.cycles, iret);
            }
            if (difference.empty()) {
                // The interpreter aimed at the same target stops at the first instruction that
                // reaches it: the chain may stop before, never after.
                against = "interpreter aimed at the target";
                prepare(other.cpu);
                bool iret = false;
                InterpretUntilCycles(other.cpu, target, iret);
                if (chain.cpu.cycles > other.cpu.cycles) {
                    difference = "the chain ran on past the target";
                }
            }
            if (!difference.empty()) {
                failures++;
                ADD_FAILURE() << program.name << " chain from " << Hex(r.segment) << ":"
                              << Hex(r.offset) << " ("
                              << (s + RANDOM_STATES < states.size() ? "a recorded" : "a random")
                              << " state, target +" << target - start.cycles << ", case kind "
                              << kind << ", event at port access " << eventAt << ", "
                              << hooks.size() << " hooks), stopped at " << Hex(chain.cpu.CS) << ":"
                              << Hex(chain.cpu.IP) << " after " << chain.cpu.cycles - start.cycles
                              << " cycles; against the " << against << ": " << difference
                              << " (which stopped at " << Hex(other.cpu.CS) << ":"
                              << Hex(other.cpu.IP) << " after " << other.cpu.cycles - start.cycles
                              << ")";
            }
        }
    }
    std::printf("%s: %zu chains, %zu of them over more than one block, %zu cut at a port access, "
                "%zu stopped at a hook; %zu left out because they wrote over code\n",
                program.name, cases, chained, cutByDevice, cutByHook, overwriting);
    EXPECT_GT(chained, cases / 4) << "the generated code hardly runs on from block to block";
}

INSTANTIATE_TEST_SUITE_P(
    Programs, BlockLockstep,
    ::testing::Values(Program{"DEMO", &DEMO_BLOCK_TABLE, &DEMO_BLOCK_DESCRIPTIONS},
                      Program{"CPUBOUND", &CPUBOUND_BLOCK_TABLE, &CPUBOUND_BLOCK_DESCRIPTIONS},
                      Program{"BLOCKOPS", &BLOCKOPS_BLOCK_TABLE, &BLOCKOPS_BLOCK_DESCRIPTIONS}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
