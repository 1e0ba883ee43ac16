// Save states and rewind on the open demo game in the middle of play: the time to save and to
// load a state and its size, the cost of a rewind snapshot and its size, how many seconds of
// play the rewind history keeps in its 64 MB, and the share of a processor core that playing at
// real time takes with the rewind history and without it; the run ahead's keep and restore of
// the machine in memory, and the share of a core that playing takes with 0, 1 and 2 frames run
// ahead of each frame. Median figures:
//   build/bench/state_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>
#include <vector>

#include "core/machine_face.h"
#include "cpu/run_loop.h"
#include "devices/keyboard.h"
#include "dos/game_pack.h"
#include "machine/frame_step.h"
#include "machine/machine_start.h"
#include "state/machine_state.h"
#include "state/rewind.h"
#include "state/state_file.h"
#include "state/state_keep.h"
#include "tests/support/test_host.h"

namespace {

std::string packBytes;
uint64_t frame = 0;

// Keys of endless play: start the game, then fly a square firing all the way.
void PressPlayKeys(uint64_t f) {
    if (f == 120) {
        KeyRingPush(0x1C, 1, 0);
    } else if (f == 123) {
        KeyRingPush(0x1C, 0, 0);
    } else if (f >= 200) {
        static const uint8_t ARROWS[] = {0x48, 0x4D, 0x50, 0x4B};
        uint64_t phase = (f - 200) % 160;
        uint8_t arrow = ARROWS[(f - 200) / 160 % 4];
        if (phase == 0) {
            KeyRingPush(arrow, 1, 1);
            KeyRingPush(0x1D, 1, 1);
        } else if (phase == 40) {
            KeyRingPush(arrow, 0, 1);
            KeyRingPush(0x1D, 0, 1);
        }
    }
}

void RunPlayFrames(uint64_t count, int snapshots) {
    for (uint64_t i = 0; i < count; i++) {
        PressPlayKeys(++frame);
        RunFrame();
        if (snapshots && RewindSnapshotDue(frame)) {
            RewindTake(frame);
        }
    }
}

// The demo started and played to the middle of a level, once per benchmark.
bool StartDemo(benchmark::State& state) {
    if (packBytes.empty()) {
        packBytes = TestReadFile(DEMO_PACK_PATH);
    }
    TestHostReset("", TestTempFolder("state-bench"));
    SliceRunner = RunUntil;
    MachineClock = MachineClockState{};
    MachinePowerOn();
    char message[512];
    if (packBytes.empty() ||
        !GamePackOpen(reinterpret_cast<const uint8_t*>(packBytes.data()), packBytes.size()) ||
        !StartMachine(message, sizeof message)) {
        state.SkipWithError("the demo pack does not start");
        return false;
    }
    frame = 0;
    RunPlayFrames(400, 0);
    return true;
}

void SaveState(benchmark::State& state) {
    if (!StartDemo(state)) {
        return;
    }
    std::vector<uint8_t> file;
    // As a host saves one: with its picture.
    for (auto _ : state) {
        MachineSaveState(frame, 0, file, 60);
    }
    state.counters["state_KB"] = static_cast<double>(file.size()) / 1024;
}

void LoadState(benchmark::State& state) {
    if (!StartDemo(state)) {
        return;
    }
    std::vector<uint8_t> file;
    MachineSaveState(frame, 0, file, 60);
    for (auto _ : state) {
        MachineStatePrepared prepared;
        StateFileInfo info;
        std::string error;
        if (!StateFileDecode(file.data(), file.size(), prepared, info, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        MachineStateApply(prepared);
    }
}

// One snapshot, taken after each quarter second of play.
void Snapshot(benchmark::State& state) {
    if (!StartDemo(state)) {
        return;
    }
    RewindReset(REWIND_DEFAULT_LIMIT_BYTES);
    RewindTake(frame);
    for (auto _ : state) {
        state.PauseTiming();
        RunPlayFrames(18, 0);
        state.ResumeTiming();
        RewindTake(frame);
    }
    state.counters["change_KB"] = static_cast<double>(Rewind.changeBytes) / 1024 /
                                  static_cast<double>(Rewind.snapshots.size());
}

// Two minutes and a half of play with the history on: how far back its 64 MB reach.
void RewindHistoryReach(benchmark::State& state) {
    if (!StartDemo(state)) {
        return;
    }
    for (auto _ : state) {
        RewindReset(REWIND_DEFAULT_LIMIT_BYTES);
        RunPlayFrames(70 * 150, 1);
    }
    state.counters["history_s"] = RewindSeconds();
    state.counters["history_MB"] = static_cast<double>(RewindBytes()) / (1 << 20);
}

// Playing at real time: the share of one core that a second of play takes, with the rewind
// history (argument 1) and without it (0).
void CoreShareAtRealTime(benchmark::State& state) {
    if (!StartDemo(state)) {
        return;
    }
    int snapshots = static_cast<int>(state.range(0));
    RewindReset(REWIND_DEFAULT_LIMIT_BYTES);
    double seconds = 0;
    std::clock_t start = std::clock();
    for (auto _ : state) {
        RunPlayFrames(70, snapshots);
        seconds += 70 / 70.086;
    }
    // The processor time this process used, so that other programs on the machine do not count.
    double used = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    state.counters["core_percent"] = 100 * used / seconds;
}

// The run ahead's keep of the machine in memory, and its restore.
void KeepState(benchmark::State& state) {
    if (!StartDemo(state)) {
        return;
    }
    StateKeepTake();
    for (auto _ : state) {
        StateKeepTake();
    }
    state.counters["keep_KB"] = static_cast<double>(StateKeepBytes()) / 1024;
}

void RestoreKeptState(benchmark::State& state) {
    if (!StartDemo(state)) {
        return;
    }
    StateKeepTake();
    for (auto _ : state) {
        StateKeepRestore();
    }
}

// Playing at real time with that many frames run ahead of each frame (the argument): the share
// of one core a second of play takes, and the processor time per frame shown.
void CoreShareRunAhead(benchmark::State& state) {
    if (!StartDemo(state)) {
        return;
    }
    const int ahead = static_cast<int>(state.range(0));
    double seconds = 0;
    uint64_t frames = 0;
    std::clock_t start = std::clock();
    for (auto _ : state) {
        for (int i = 0; i < 70; i++) {
            PressPlayKeys(++frame);
            MachineRunAhead(ahead);
        }
        frames += 70;
        seconds += 70 / 70.086;
    }
    double used = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    state.counters["core_percent"] = 100 * used / seconds;
    state.counters["us_per_frame"] = 1e6 * used / static_cast<double>(frames);
}

BENCHMARK(SaveState)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadState)->Unit(benchmark::kMillisecond);
BENCHMARK(Snapshot)->Unit(benchmark::kMillisecond);
BENCHMARK(RewindHistoryReach)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(CoreShareAtRealTime)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(KeepState)->Unit(benchmark::kMicrosecond);
BENCHMARK(RestoreKeptState)->Unit(benchmark::kMicrosecond);
BENCHMARK(CoreShareRunAhead)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
