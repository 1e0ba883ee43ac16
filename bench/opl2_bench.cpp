// OplGenerate with all nine channels sounding: samples per second of one core.
#include "sound/opl2.h"

#include <benchmark/benchmark.h>

#include "tests/support/test_host.h"

namespace {

void Write(uint8_t reg, uint8_t value) {
    OplWriteRegister(reg, value, 0);
}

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

} // namespace

BENCHMARK_MAIN();
