// TFMX player: host time per emulated second (44,100 output frames), for a song with four
// voices playing and for the most expensive module the data format allows.
#include "amiga/tfmx.h"
#include "tests/support/tfmx_builder.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int FRAMES_PER_SECOND = 44100;

bool LoadModule(const TfmxModuleDesc& desc, benchmark::State& state) {
    std::vector<uint8_t> mdat = BuildTfmxModule(desc);
    std::vector<uint8_t> smpl = BuildTfmxSamples(8192);
    if (!TfmxLoad(mdat.data(), static_cast<uint32_t>(mdat.size()), smpl.data(),
                  static_cast<uint32_t>(smpl.size()))) {
        state.SkipWithError("module refused");
        return false;
    }
    return true;
}

void RenderSeconds(benchmark::State& state) {
    for (auto _ : state) {
        for (int i = 0; i < FRAMES_PER_SECOND; i++) {
            TfmxFrame frame = TfmxRender();
            benchmark::DoNotOptimize(frame);
        }
    }
    state.SetItemsProcessed(state.iterations() * FRAMES_PER_SECOND);
    state.counters["frames/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * FRAMES_PER_SECOND, benchmark::Counter::kIsRate);
}

// Every loop at its bound in every tick. At tempo 0 the song's one pattern step lies behind
// 4,095 tempo steps, so that each pattern end reads 4,096 track steps; pattern 0 holds 4,096
// notes without a wait, pattern 1 4,095 and a pattern end, pattern 2 1,022 and a pattern end;
// every note starts a macro of 1,024 words.
//   allTracks: tracks 0..6 play pattern 0 and track 7 pattern 1, whose end re-reads the
//     track step and starts another pass: 64 passes of 8 x 4,096 words and 4,096 steps a tick.
//   !allTracks: track 0 plays pattern 2, 1,023 words and then 4,096 track steps: the most a
//     tick can read when a sequencer step's tracks share a budget of 1,024.
TfmxModuleDesc WorstModule(bool allTracks) {
    TfmxModuleDesc desc;
    desc.songs = {{0, 4095, 0}};
    for (int i = 0; i < 4095; i++) {
        desc.steps.push_back(TfmxCommandStep(2, 0, 0));
    }
    if (allTracks) {
        desc.steps.push_back(
            TfmxPatternStep({{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 0}}));
    } else {
        desc.steps.push_back(TfmxPatternStep({{2, 0}}));
    }
    std::vector<uint32_t> notes;
    for (int i = 0; i < 4096; i++) {
        notes.push_back(
            TfmxWord(static_cast<uint8_t>(i % 0x40), 0, static_cast<uint8_t>(i & 3), 0));
    }
    desc.patterns.push_back(notes);
    notes.back() = TfmxWord(0xF0, 0, 0, 0);
    desc.patterns.push_back(notes);
    notes.resize(1022);
    notes.push_back(TfmxWord(0xF0, 0, 0, 0));
    desc.patterns.push_back(notes);
    std::vector<uint32_t> macro(1023, TfmxCommand(0x12, 0, 1));
    macro.push_back(TfmxCommand(0x06, 0, 0));
    desc.macros.push_back(macro);
    return desc;
}

void BM_TfmxRenderFourVoices(benchmark::State& state) {
    if (!LoadModule(TfmxDemoModule(), state)) {
        return;
    }
    TfmxStartSong(0);
    for (int i = 0; i < 4410; i++) { // a tenth of a second: every voice has started
        TfmxRender();
    }
    int voicesOn = 0;
    for (const PaulaVoice& voice : Tfmx.voices) {
        voicesOn += voice.dmaOn;
    }
    if (voicesOn != 4) {
        state.SkipWithError("not all four voices play");
        return;
    }
    RenderSeconds(state);
}
BENCHMARK(BM_TfmxRenderFourVoices)->Unit(benchmark::kMillisecond);

// Argument: 1 for every track at its bound, 0 for the most a shared budget lets through.
void BM_TfmxRenderWorstModule(benchmark::State& state) {
    if (!LoadModule(WorstModule(state.range(0) != 0), state)) {
        return;
    }
    TfmxStartSong(0);
    if (!TfmxSongPlaying()) {
        state.SkipWithError("the song does not play");
        return;
    }
    RenderSeconds(state);
}
BENCHMARK(BM_TfmxRenderWorstModule)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
