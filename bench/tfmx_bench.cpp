// TFMX player: output frames per second with four voices playing.
#include "sound/tfmx.h"
#include "tests/sound/tfmx_builder.h"

#include <benchmark/benchmark.h>

#include <vector>

static void BM_TfmxRenderFourVoices(benchmark::State& state) {
    std::vector<uint8_t> mdat = BuildTfmxModule(TfmxDemoModule());
    std::vector<uint8_t> smpl = BuildTfmxSamples(8192);
    if (!TfmxLoad(mdat.data(), static_cast<uint32_t>(mdat.size()), smpl.data(),
                  static_cast<uint32_t>(smpl.size()))) {
        state.SkipWithError("module refused");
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
    constexpr int FRAMES = 44100;
    for (auto _ : state) {
        for (int i = 0; i < FRAMES; i++) {
            TfmxFrame frame = TfmxRender();
            benchmark::DoNotOptimize(frame);
        }
    }
    state.SetItemsProcessed(state.iterations() * FRAMES);
    state.counters["frames/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * FRAMES, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TfmxRenderFourVoices)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
