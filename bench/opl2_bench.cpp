// OplGenerate with all nine channels sounding: samples per second of one core, for the chip's
// synthesis and for the previous implementation kept in opl2_reference.h, so that one run gives
// both figures. Before timing, both play the feature script of the tests and must give the same
// samples.
#include "sound/opl2.h"

#include <benchmark/benchmark.h>

#include "bench/opl2_reference.h"
#include "tests/sound/opl2_script_builder.h"
#include "tests/support/test_host.h"

#include <cstdio>
#include <cstdlib>

namespace {

void Write(uint8_t reg, uint8_t value) {
    OplWriteRegister(reg, value, 0);
}

constexpr OplScriptTarget CURRENT = {OplReset, Write, OplGenerate};
constexpr OplScriptTarget PREVIOUS = {opl_previous::OplReset, opl_previous::OplWriteRegister,
                                      opl_previous::OplGenerate};

// Nine held notes with feedback, vibrato and tremolo on some slots, both connections.
void KeyNineVoices(const OplScriptTarget& chip) {
    TestHostReset();
    chip.reset();
    chip.write(0x01, 0x20);
    chip.write(0xBD, 0xC0);
    for (int c = 0; c < 9; c++) {
        uint8_t mod = static_cast<uint8_t>((c % 3) + (c / 3) * 8);
        uint8_t car = static_cast<uint8_t>(mod + 3);
        chip.write(0x20 + mod, static_cast<uint8_t>(0x21 | ((c & 1) ? 0xC0 : 0)));
        chip.write(0x20 + car, static_cast<uint8_t>(0x21 | ((c & 2) ? 0x40 : 0)));
        chip.write(0x40 + mod, 0x18);
        chip.write(0x40 + car, 0x00);
        chip.write(0x60 + mod, 0xF4);
        chip.write(0x60 + car, 0xF2);
        chip.write(0x80 + mod, 0x44);
        chip.write(0x80 + car, 0x34);
        chip.write(0xE0 + mod, static_cast<uint8_t>(c & 3));
        chip.write(static_cast<uint8_t>(0xC0 + c), static_cast<uint8_t>(((c % 7) << 1) | (c == 4)));
        uint16_t fnum = static_cast<uint16_t>(0x158 + c * 37);
        chip.write(static_cast<uint8_t>(0xA0 + c), static_cast<uint8_t>(fnum));
        chip.write(static_cast<uint8_t>(0xB0 + c),
                   static_cast<uint8_t>(0x20 | ((3 + c % 3) << 2) | (fnum >> 8)));
    }
}

void NineVoices(benchmark::State& state, const OplScriptTarget& chip) {
    KeyNineVoices(chip);
    int64_t sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1024; i++) {
            sum += chip.generate();
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * 1024);
}

void BM_OplGenerateNineVoices(benchmark::State& state) {
    NineVoices(state, CURRENT);
}
void BM_OplPreviousNineVoices(benchmark::State& state) {
    NineVoices(state, PREVIOUS);
}
BENCHMARK(BM_OplPreviousNineVoices);
BENCHMARK(BM_OplGenerateNineVoices);

// The same voices keyed off and released into silence: the idle chip between two pieces.
void ReleaseNineVoices() {
    KeyNineVoices(CURRENT);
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
    if (OplScriptDigest(CURRENT) != OplScriptDigest(PREVIOUS)) {
        return false;
    }
    KeyNineVoices(CURRENT);
    KeyNineVoices(PREVIOUS);
    for (int i = 0; i < 100000; i++) {
        if (OplGenerate() != opl_previous::OplGenerate()) {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (!SameSamples()) {
        std::fprintf(stderr, "opl2_bench: the synthesis and the previous one differ\n");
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
