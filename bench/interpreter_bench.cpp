// The interpreter on a CPU-bound guest loop (bench/interpreter_loop.asm): guest instructions
// per second through RunUntil, with the devices replaced by minimal stand-ins so that only the
// processor is measured.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/game_loop.h"
#include "cpu/cpu.h"
#include "cpu/interpreter.h"
#include "cpu/run_loop.h"
#include "tests/support/cpu_fakes.h"

namespace {

// Guest instructions per cycle of this loop: cycles also count the REP MOVSW iterations.
double InstructionsPerCycle() {
    LoadGameLoop();
    uint64_t instructions = 0;
    while (Cpu.cycles < 1000000) {
        InterpretOne(Cpu);
        instructions++;
    }
    return static_cast<double>(instructions) / static_cast<double>(Cpu.cycles);
}

void BM_InterpreterGameLoop(benchmark::State& state) {
    const double ratio = InstructionsPerCycle();
    if (!LoadGameLoop()) {
        state.SkipWithError("BENCHLOOP.BIN not found");
        return;
    }
    constexpr uint64_t SLICE = 1000000;
    uint64_t start = Cpu.cycles;
    for (auto _ : state) {
        RunUntil(Cpu, Cpu.cycles + SLICE);
    }
    double cycles = static_cast<double>(Cpu.cycles - start);
    state.counters["guest_instructions"] =
        benchmark::Counter(cycles * ratio, benchmark::Counter::kIsRate);
    state.counters["guest_cycles"] = benchmark::Counter(cycles, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InterpreterGameLoop)->Unit(benchmark::kMillisecond);

// A translated-code hook that never finds anything to do, watching the loop's segment at offsets
// that the loop never reaches: the test per instruction that a hooked segment costs.
uint8_t noStops[65536];
uint8_t allSegments[65536];

int IdleBlockHook(CpuState&, uint64_t) {
    return 0;
}

void BM_InterpreterGameLoopWithStops(benchmark::State& state) {
    const double ratio = InstructionsPerCycle();
    if (!LoadGameLoop()) {
        state.SkipWithError("BENCHLOOP.BIN not found");
        return;
    }
    std::memset(allSegments, 0xFF, sizeof allSegments);
    BlockHook = IdleBlockHook;
    BlockStopSegments = allSegments;
    BlockStopOffsets = noStops;
    constexpr uint64_t SLICE = 1000000;
    uint64_t start = Cpu.cycles;
    for (auto _ : state) {
        RunUntil(Cpu, Cpu.cycles + SLICE);
    }
    BlockHook = nullptr;
    BlockStopSegments = nullptr;
    BlockStopOffsets = nullptr;
    double cycles = static_cast<double>(Cpu.cycles - start);
    state.counters["guest_instructions"] =
        benchmark::Counter(cycles * ratio, benchmark::Counter::kIsRate);
    state.counters["guest_cycles"] = benchmark::Counter(cycles, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InterpreterGameLoopWithStops)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
