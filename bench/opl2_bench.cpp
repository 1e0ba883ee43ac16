// OplGenerate with all nine channels sounding, and the silent chip generated or skipped:
// samples per second of one core. Before timing, the chip plays the feature script of the tests
// and the benchmark's nine voices, and both must give the samples that the synthesis gave before
// it was restructured for speed, so that a faster chip is never one that sounds different.
#include "sound/opl2.h"

#include <benchmark/benchmark.h>

#include "tests/sound/opl2_script_builder.h"
#include "tests/support/test_host.h"

#include <cstdio>
#include <cstdlib>

namespace {

void Write(uint8_t reg, uint8_t value) {
    OplWriteRegister(reg, value, 0);
}

constexpr OplScriptTarget CHIP = {OplReset, Write, OplGenerate};

// OplSamplesDigest of the first NINE_VOICES_CHECKED samples of the nine voices, from the same
// synthesis as OPL_SCRIPT_DIGEST.
constexpr uint32_t NINE_VOICES_CHECKED = 100000;
constexpr uint64_t NINE_VOICES_DIGEST = 0x4d894be2b6afc260ull;

// Nine held notes with feedback, vibrato and tremolo on some slots, both connections.
void KeyNineVoices() {
    TestHostReset();
    OplReset();
    Write(0x01, 0x20);
    Write(0xBD, 0xC0);
    for (int c = 0; c < 9; c++) {
        uint8_t mod = static_cast<uint8_t>((c % 3) + (c / 3) * 8);
        uint8_t car = static_cast<uint8_t>(mod + 3);
        Write(0x20 + mod, static_cast<uint8_t>(0x21 | ((c & 1) ? 0xC0 : 0)));
        Write(0x20 + car, static_cast<uint8_t>(0x21 | ((c & 2) ? 0x40 : 0)));
        Write(0x40 + mod, 0x18);
        Write(0x40 + car, 0x00);
        Write(0x60 + mod, 0xF4);
        Write(0x60 + car, 0xF2);
        Write(0x80 + mod, 0x44);
        Write(0x80 + car, 0x34);
        Write(0xE0 + mod, static_cast<uint8_t>(c & 3));
        Write(static_cast<uint8_t>(0xC0 + c), static_cast<uint8_t>(((c % 7) << 1) | (c == 4)));
        uint16_t fnum = static_cast<uint16_t>(0x158 + c * 37);
        Write(static_cast<uint8_t>(0xA0 + c), static_cast<uint8_t>(fnum));
        Write(static_cast<uint8_t>(0xB0 + c),
              static_cast<uint8_t>(0x20 | ((3 + c % 3) << 2) | (fnum >> 8)));
    }
}

void BM_OplGenerateNineVoices(benchmark::State& state) {
    KeyNineVoices();
    int64_t sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1024; i++) {
            sum += OplGenerate();
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_OplGenerateNineVoices);

// The same voices keyed off and released into silence: the idle chip between two pieces.
void ReleaseNineVoices() {
    KeyNineVoices();
    for (int i = 0; i < 5000; i++) {
        OplGenerate();
    }
    for (int c = 0; c < 9; c++) {
        Write(static_cast<uint8_t>(0xB0 + c), 0);
    }
    while (!OplSilent()) {
        OplGenerate();
    }
}

// Samples per second of the silent chip, generated or skipped in runs of about 20 ms.
void BM_OplGenerateSilent(benchmark::State& state) {
    ReleaseNineVoices();
    int64_t sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; i++) {
            sum += OplGenerate();
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * 1000);
}
void BM_OplSkipSilent(benchmark::State& state) {
    ReleaseNineVoices();
    for (auto _ : state) {
        OplSkip(1000);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_OplGenerateSilent);
BENCHMARK(BM_OplSkipSilent);

// A benchmark of code that gives other samples than before would measure the wrong thing.
bool SameSamples() {
    uint64_t script = OplScriptDigest(CHIP);
    KeyNineVoices();
    uint64_t voices = OplSamplesDigest(OplGenerate, NINE_VOICES_CHECKED);
    if (script == OPL_SCRIPT_DIGEST && voices == NINE_VOICES_DIGEST) {
        return true;
    }
    std::fprintf(stderr,
                 "opl2_bench: the chip's samples have changed (feature script 0x%016llx, nine "
                 "voices 0x%016llx)\n",
                 static_cast<unsigned long long>(script), static_cast<unsigned long long>(voices));
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (!SameSamples()) {
        return EXIT_FAILURE;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return EXIT_FAILURE;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return EXIT_SUCCESS;
}
