// Writes TFMX modules from a readable description, for the player's tests, fuzz seeds and
// benchmark.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

struct TfmxSongDesc {
    uint16_t firstStep = 0;
    uint16_t lastStep = 0;
    uint16_t tempo = 5;
};

// One 16-byte track step: eight (pattern, transpose) pairs or a command.
struct TfmxStepDesc {
    std::array<uint8_t, 16> bytes{};
};

struct TfmxModuleDesc {
    std::vector<TfmxSongDesc> songs; // song s at index s (at most 32)
    std::array<uint16_t, 8> muteWords{};
    std::vector<TfmxStepDesc> steps;
    std::vector<std::vector<uint32_t>> patterns; // pattern n at index n
    std::vector<std::vector<uint32_t>> macros;   // macro n at index n
    // Leave the header's table offsets 0, so the player falls back to its fixed places.
    bool defaultTablePlaces = false;
};

// A pattern or macro word b0 b1 b2 b3.
constexpr uint32_t TfmxWord(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    return uint32_t{b0} << 24 | uint32_t{b1} << 16 | uint32_t{b2} << 8 | b3;
}
// A command word with a 16-bit argument (b2 b3).
constexpr uint32_t TfmxCommand(uint8_t b0, uint8_t b1, uint16_t w) {
    return uint32_t{b0} << 24 | uint32_t{b1} << 16 | w;
}

// A track step: tracks given as (pattern, transpose) from track 0 on; the rest are off (0xFF).
TfmxStepDesc TfmxPatternStep(std::initializer_list<std::pair<uint8_t, int8_t>> tracks);
// A track-step command (0 stop, 1 loop, 2 tempo, 3/4 fade) with its two arguments.
TfmxStepDesc TfmxCommandStep(uint16_t command, uint16_t arg1, uint16_t arg2);

std::vector<uint8_t> BuildTfmxModule(const TfmxModuleDesc& desc);

// A sample bank of the given size whose byte i holds (i * 7) & 0x7F, a simple ramp that tells
// where a voice reads.
std::vector<uint8_t> BuildTfmxSamples(uint32_t size);

// A complete small module: song 0 plays four tracks, one per channel, each a short melody
// through a macro that sets a sample, a note, a volume, switches the voice on and adds vibrato.
TfmxModuleDesc TfmxDemoModule();
