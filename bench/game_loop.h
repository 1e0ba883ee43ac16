// The game-like loop (bench/interpreter_loop.asm) set up as the benchmarks run it: a flat binary
// at 1000:0000 with DS = 2000h (the sprite), ES = 3000h and a stack of its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cpu/cpu.h"
#include "tests/support/cpu_fakes.h"

constexpr uint16_t GAME_LOOP_SEGMENT = 0x1000;

inline bool LoadGameLoop() {
    Fakes.record = 0;
    std::memset(GuestMemory, 0, sizeof GuestMemory);
    std::FILE* f = std::fopen(ZUB_GUEST_DIR "/BENCHLOOP.BIN", "rb");
    if (f == nullptr) {
        return false;
    }
    size_t n = std::fread(GuestMemory + GAME_LOOP_SEGMENT * 16, 1, 0x10000, f);
    std::fclose(f);
    if (n == 0) {
        return false;
    }
    // The sprite: every third byte transparent.
    for (uint32_t i = 0; i < 16 * 24; i++) {
        GuestMemory[0x20000 + i] = i % 3 == 0 ? 0 : static_cast<uint8_t>(i);
    }
    ResetCpu(Cpu);
    Cpu.CS = GAME_LOOP_SEGMENT;
    Cpu.DS = 0x2000;
    Cpu.ES = 0x3000;
    Cpu.SS = 0x4000;
    Cpu.SP = 0xFFFE;
    Cpu.FLAGS = 0x0202;
    return true;
}
