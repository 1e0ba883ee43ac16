// Translated blocks against the interpreter, side by side in one run: guest instructions per
// second through RunUntil on the CPU benchmark guest (tests/guests/cpubound.asm) and on the
// interpreter benchmark's game-like loop (bench/interpreter_loop.asm). The blocks are made by
// zubgen at build time, once as for the game (running on from block to block) and once with
// --no-chain (every block alone, the dispatcher going from one to the next); the devices are
// minimal stand-ins, so that only the processor and the dispatcher are measured. Compare the
// items_per_second of each group. Host instructions per guest instruction, under callgrind:
//   bash scripts/blocks_instructions.sh build
#include <benchmark/benchmark.h>

#include "bench/game_loop.h"
#include "cpu/cpu.h"
#include "cpu/run_loop.h"
#include "tests/support/cpu_fakes.h"
#include "tools/zubgen/start_image.h"
#include "translated/block_runtime.h"

extern const BlockTable CPUBOUND_BLOCK_TABLE;
extern const ProgramCheck CPUBOUND_PROGRAM_CHECK;
extern const BlockTable LOOP_BLOCK_TABLE;
extern const ProgramCheck LOOP_PROGRAM_CHECK;
extern const BlockTable CPUBOUND_SINGLE_BLOCK_TABLE;
extern const ProgramCheck CPUBOUND_SINGLE_PROGRAM_CHECK;
extern const BlockTable LOOP_SINGLE_BLOCK_TABLE;
extern const ProgramCheck LOOP_SINGLE_PROGRAM_CHECK;

namespace {

constexpr uint64_t SLICE_CYCLES = 1000000;

// The CPU benchmark guest as the machine starts it: zubgen's image of it.
bool LoadCpuBound() {
    Fakes.record = 0;
    return ReadStartImage(ZUB_BENCH_BLOCKS_DIR "/CPUBOUND.img", Cpu) != 0;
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
    state.counters["guest_instructions"] = static_cast<double>(Cpu.cycles - start);
}

void CpuBoundInterpreter(benchmark::State& state) {
    RunProgram(state, LoadCpuBound, &CPUBOUND_BLOCK_TABLE, &CPUBOUND_PROGRAM_CHECK, 0);
}
void CpuBoundBlocks(benchmark::State& state) {
    RunProgram(state, LoadCpuBound, &CPUBOUND_BLOCK_TABLE, &CPUBOUND_PROGRAM_CHECK, 1);
}
void CpuBoundSingleBlocks(benchmark::State& state) {
    RunProgram(state, LoadCpuBound, &CPUBOUND_SINGLE_BLOCK_TABLE, &CPUBOUND_SINGLE_PROGRAM_CHECK,
               1);
}
void GameLoopInterpreter(benchmark::State& state) {
    RunProgram(state, LoadGameLoop, &LOOP_BLOCK_TABLE, &LOOP_PROGRAM_CHECK, 0);
}
void GameLoopBlocks(benchmark::State& state) {
    RunProgram(state, LoadGameLoop, &LOOP_BLOCK_TABLE, &LOOP_PROGRAM_CHECK, 1);
}

void GameLoopSingleBlocks(benchmark::State& state) {
    RunProgram(state, LoadGameLoop, &LOOP_SINGLE_BLOCK_TABLE, &LOOP_SINGLE_PROGRAM_CHECK, 1);
}

BENCHMARK(CpuBoundInterpreter);
BENCHMARK(CpuBoundSingleBlocks);
BENCHMARK(CpuBoundBlocks);
BENCHMARK(GameLoopInterpreter);
BENCHMARK(GameLoopSingleBlocks);
BENCHMARK(GameLoopBlocks);

} // namespace

BENCHMARK_MAIN();
