// Translated blocks against the interpreter, side by side in one run: guest instructions per
// second through RunUntil on the CPU benchmark guest (tests/guests/cpubound.asm) and on the
// interpreter benchmark's game-like loop (bench/interpreter_loop.asm). The blocks are made by
// zubgen at build time; the devices are minimal stand-ins, so that only the processor and the
// dispatcher are measured. Compare the items_per_second of each pair.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/run_loop.h"
#include "tests/support/cpu_fakes.h"
#include "translated/block_runtime.h"

extern const BlockTable CPUBOUND_BLOCK_TABLE;
extern const ProgramCheck CPUBOUND_PROGRAM_CHECK;
extern const BlockTable LOOP_BLOCK_TABLE;
extern const ProgramCheck LOOP_PROGRAM_CHECK;

namespace {

constexpr uint64_t SLICE_CYCLES = 1000000;
constexpr uint16_t LOOP_SEGMENT = 0x1000;

std::vector<uint8_t> ReadAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

// The CPU benchmark guest as the machine starts it: zubgen's image of it.
bool LoadCpuBound() {
    Fakes.record = 0;
    std::vector<uint8_t> bytes = ReadAll(ZUB_BENCH_BLOCKS_DIR "/CPUBOUND.img");
    if (bytes.size() != 16 + GUEST_MEMORY_BYTES) {
        return false;
    }
    auto word = [&](int i) {
        return static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    };
    std::memcpy(GuestMemory, bytes.data() + 16, GUEST_MEMORY_BYTES);
    ResetCpu(Cpu);
    Cpu.CS = word(0);
    Cpu.IP = word(1);
    Cpu.SS = word(2);
    Cpu.SP = word(3);
    Cpu.DS = word(4);
    Cpu.ES = word(5);
    Cpu.FLAGS = word(6);
    return true;
}

// The game-like loop as the interpreter benchmark loads it.
bool LoadLoop() {
    Fakes.record = 0;
    std::vector<uint8_t> code = ReadAll(ZUB_GUEST_DIR "/BENCHLOOP.BIN");
    if (code.empty() || code.size() > 0x10000) {
        return false;
    }
    std::memset(GuestMemory, 0, sizeof GuestMemory);
    std::memcpy(GuestMemory + LOOP_SEGMENT * 16, code.data(), code.size());
    for (uint32_t i = 0; i < 16 * 24; i++) {
        GuestMemory[0x20000 + i] = i % 3 == 0 ? 0 : static_cast<uint8_t>(i);
    }
    ResetCpu(Cpu);
    Cpu.CS = LOOP_SEGMENT;
    Cpu.DS = 0x2000;
    Cpu.ES = 0x3000;
    Cpu.SS = 0x4000;
    Cpu.SP = 0xFFFE;
    Cpu.FLAGS = 0x0202;
    return true;
}

// Runs a program in slices, with blocks or with the interpreter alone; the dispatcher is the
// machine's in both cases, as with and without ZUB_INTERP.
void RunProgram(benchmark::State& state, bool (*load)(), const BlockTable* table,
                const ProgramCheck* check, int blocks) {
    if (!load()) {
        state.SkipWithError("the benchmark's program is missing");
        return;
    }
    BlockRuntimeUseData(table, check);
    InitBlockRuntime(blocks, nullptr);
    RunUntil(Cpu, Cpu.cycles + 1); // the entry: the program check
    if (blocks && !BlockRuntime.blocksEnabled) {
        state.SkipWithError("the program check refused the blocks");
        return;
    }
    uint64_t start = Cpu.cycles;
    for (auto _ : state) {
        RunUntil(Cpu, Cpu.cycles + SLICE_CYCLES);
    }
    state.SetItemsProcessed(static_cast<int64_t>(Cpu.cycles - start));
}

void CpuBoundInterpreter(benchmark::State& state) {
    RunProgram(state, LoadCpuBound, &CPUBOUND_BLOCK_TABLE, &CPUBOUND_PROGRAM_CHECK, 0);
}
void CpuBoundBlocks(benchmark::State& state) {
    RunProgram(state, LoadCpuBound, &CPUBOUND_BLOCK_TABLE, &CPUBOUND_PROGRAM_CHECK, 1);
}
void GameLoopInterpreter(benchmark::State& state) {
    RunProgram(state, LoadLoop, &LOOP_BLOCK_TABLE, &LOOP_PROGRAM_CHECK, 0);
}
void GameLoopBlocks(benchmark::State& state) {
    RunProgram(state, LoadLoop, &LOOP_BLOCK_TABLE, &LOOP_PROGRAM_CHECK, 1);
}

BENCHMARK(CpuBoundInterpreter);
BENCHMARK(CpuBoundBlocks);
BENCHMARK(GameLoopInterpreter);
BENCHMARK(GameLoopBlocks);

} // namespace

BENCHMARK_MAIN();
