// A register script for the OPL2 chip that walks through its features: every waveform with and
// without the waveform enable, all feedback values, both connections, rhythm mode with random
// drum keys, both tremolo and vibrato depths, every KSL, KSR and note select, envelopes that
// attack, decay, sustain and release to silence, and register writes between samples. It drives
// any implementation through three calls, so that two of them can be compared sample by sample.
#pragma once

#include <cstdint>

struct OplScriptTarget {
    void (*reset)();
    void (*write)(uint8_t reg, uint8_t value);
    int (*generate)();
};

// Samples the script produces in all.
constexpr uint32_t OPL_SCRIPT_SAMPLES = 400000;

// Runs the whole script and returns the FNV-1a (64-bit) of its samples, each as a 16-bit
// little-endian word.
uint64_t OplScriptDigest(const OplScriptTarget& target);

// The same digest of the next count samples, from wherever the chip stands.
uint64_t OplSamplesDigest(int (*generate)(), uint32_t count);

// OplScriptDigest of the chip, taken from the synthesis before it was restructured for speed;
// any change to the sound shows here. Regenerate it only when the sound is meant to change:
// build/tests/sound_tests --gtest_filter=Opl2Synthesis.ScriptOutputIsUnchanged prints the
// digest it computed.
constexpr uint64_t OPL_SCRIPT_DIGEST = 0xb3f4dd7dfe244542ull;
