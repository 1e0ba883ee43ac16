/*
 * Lays a module description out as big-endian bytes: a 0x200-byte header, the track steps, a table
 * of pattern offsets, a table of macro offsets, and then the pattern and macro words themselves.
 * The two tables are filled last, because their offsets are known only once the words have been
 * appended. The step helpers and the demo module produce descriptions for BuildTfmxModule, and
 * BuildTfmxSamples makes a bank to go with them.
 */
#include "tests/support/tfmx_builder.h"

#include <cstddef>

namespace {

// Writes the low 16 bits, high byte first, and grows the buffer with zeros when the place lies
// past its end, so writing at out.size() appends.
void Put16(std::vector<uint8_t>& out, std::size_t at, uint32_t value) {
    if (out.size() < at + 2) {
        out.resize(at + 2);
    }
    out[at] = static_cast<uint8_t>(value >> 8);
    out[at + 1] = static_cast<uint8_t>(value);
}

void Put32(std::vector<uint8_t>& out, std::size_t at, uint32_t value) {
    Put16(out, at, value >> 16);
    Put16(out, at + 2, value & 0xFFFF);
}

// Appends word lists and returns each one's offset.
std::vector<uint32_t> AppendWordLists(std::vector<uint8_t>& out,
                                      const std::vector<std::vector<uint32_t>>& lists) {
    std::vector<uint32_t> offsets;
    for (const auto& list : lists) {
        offsets.push_back(static_cast<uint32_t>(out.size()));
        for (uint32_t word : list) {
            // out.size() is taken once, before the call, so both halves of the word land next to
            // each other.
            Put32(out, out.size(), word);
        }
    }
    return offsets;
}

} // namespace

TfmxStepDesc TfmxPatternStep(std::initializer_list<std::pair<uint8_t, int8_t>> tracks) {
    TfmxStepDesc step;
    // Every track starts switched off, so tracks that are not given stay silent. At most eight
    // pairs fit in the 16 bytes.
    for (int t = 0; t < 8; t++) {
        step.bytes[2 * t] = 0xFF;
    }
    int t = 0;
    for (auto [pattern, transpose] : tracks) {
        step.bytes[2 * t] = pattern;
        // A negative transpose is stored as two's complement: -1 becomes 0xFF.
        step.bytes[2 * t + 1] = static_cast<uint8_t>(transpose);
        t++;
    }
    return step;
}

TfmxStepDesc TfmxCommandStep(uint16_t command, uint16_t arg1, uint16_t arg2) {
    TfmxStepDesc step;
    // The word 0xEFFE in front marks the step as a command. Command 1 with arguments 2 and 3 gives
    // EF FE 00 01 00 02 00 03, and the other eight bytes stay 0.
    uint16_t words[4] = {0xEFFE, command, arg1, arg2};
    for (int i = 0; i < 4; i++) {
        step.bytes[2 * i] = static_cast<uint8_t>(words[i] >> 8);
        step.bytes[2 * i + 1] = static_cast<uint8_t>(words[i]);
    }
    return step;
}

std::vector<uint8_t> BuildTfmxModule(const TfmxModuleDesc& desc) {
    std::vector<uint8_t> out(0x200, 0);
    const char magic[] = "TFMX-SONG";
    for (int i = 0; i < 9; i++) {
        out[i] = static_cast<uint8_t>(magic[i]);
    }
    // The three song tables lie 0x40 bytes apart, room for 32 words each; a further song would
    // spill into the next table, so it is left out.
    for (std::size_t s = 0; s < desc.songs.size() && s < 32; s++) {
        Put16(out, 0x100 + 2 * s, desc.songs[s].firstStep);
        Put16(out, 0x140 + 2 * s, desc.songs[s].lastStep);
        Put16(out, 0x180 + 2 * s, desc.songs[s].tempo);
    }
    for (std::size_t t = 0; t < 8; t++) {
        Put16(out, 0x1C0 + 2 * t, desc.muteWords[t]);
    }

    std::size_t stepsAt, patternTableAt, macroTableAt;
    if (desc.defaultTablePlaces) {
        // The fixed tables are 0x200 bytes each, so at most 128 patterns and 128 macros fit before
        // the next area begins.
        patternTableAt = 0x400;
        macroTableAt = 0x600;
        stepsAt = 0x800;
        out.resize(stepsAt, 0);
    } else {
        stepsAt = 0x200;
        // Each area starts where the one before it ends. The demo's 2 steps, 4 patterns and 4
        // macros put the steps at 0x200, the pattern table at 0x220, the macro table at 0x230 and
        // the data at 0x240.
        patternTableAt = stepsAt + 16 * desc.steps.size();
        macroTableAt = patternTableAt + 4 * desc.patterns.size();
        Put32(out, 0x1D0, static_cast<uint32_t>(stepsAt));
        Put32(out, 0x1D4, static_cast<uint32_t>(patternTableAt));
        Put32(out, 0x1D8, static_cast<uint32_t>(macroTableAt));
    }
    for (std::size_t i = 0; i < desc.steps.size(); i++) {
        for (std::size_t b = 0; b < 16; b++) {
            if (out.size() <= stepsAt + 16 * i + b) {
                out.resize(stepsAt + 16 * i + b + 1);
            }
            out[stepsAt + 16 * i + b] = desc.steps[i].bytes[b];
        }
    }
    std::size_t dataAt =
        desc.defaultTablePlaces ? out.size() : macroTableAt + 4 * desc.macros.size();
    // Reserves the still empty tables, so that the appended words land behind them.
    out.resize(dataAt, 0);
    std::vector<uint32_t> patternOffsets = AppendWordLists(out, desc.patterns);
    std::vector<uint32_t> macroOffsets = AppendWordLists(out, desc.macros);
    for (std::size_t i = 0; i < patternOffsets.size(); i++) {
        // Offsets count from the start of the module. A demo pattern has 9 words, or 36 bytes, so
        // patterns 0 and 1 are at 0x240 and 0x264.
        Put32(out, patternTableAt + 4 * i, patternOffsets[i]);
    }
    for (std::size_t i = 0; i < macroOffsets.size(); i++) {
        Put32(out, macroTableAt + 4 * i, macroOffsets[i]);
    }
    return out;
}

std::vector<uint8_t> BuildTfmxSamples(uint32_t size) {
    std::vector<uint8_t> bank(size);
    for (uint32_t i = 0; i < size; i++) {
        // The mask keeps bytes within 0 to 127, so none is negative as a signed sample. The ramp
        // wraps (byte 18 is 126, byte 19 is 5) and repeats every 128 bytes.
        bank[i] = static_cast<uint8_t>((i * 7) & 0x7F);
    }
    return bank;
}

TfmxModuleDesc TfmxDemoModule() {
    TfmxModuleDesc desc;
    desc.songs = {{0, 1, 5}};
    desc.steps = {TfmxPatternStep({{0, 0}, {1, 0}, {2, 12}, {3, 5}}),
                  TfmxPatternStep({{1, 0}, {0, 3}, {3, 0}, {2, 7}})};
    for (uint8_t c = 0; c < 4; c++) {
        std::vector<uint32_t> pattern;
        for (uint8_t n = 0; n < 8; n++) {
            // The remainder keeps notes within 0x80 to 0xA3: for c = 3 and n = 7, 44 % 36 gives
            // 0x88.
            uint8_t note = static_cast<uint8_t>(0x80 + ((n * 5 + c * 3) % 36));
            pattern.push_back(TfmxWord(note, c, static_cast<uint8_t>(0xF0 | c), 1));
        }
        pattern.push_back(TfmxWord(0xF0, 0, 0, 0));
        desc.patterns.push_back(pattern);
        // Each macro plays its own 0x400 bytes (0x200 words), from 0x10 for c = 0 up to 0xC10 for
        // c = 3, so a bank needs at least 0x1010 bytes to cover them all.
        desc.macros.push_back({
            TfmxCommand(0x00, 0, 0),                                     // voice off, effects reset
            TfmxCommand(0x02, 0, static_cast<uint16_t>(c * 0x400 + 16)), // sample start
            TfmxCommand(0x03, 0, 0x200),                                 // length in words
            TfmxCommand(0x08, 0, 0),                                     // the note's period
            TfmxCommand(0x0D, 0, 16),                                    // volume from the note
            TfmxCommand(0x01, 0, 0),                                     // voice on
            TfmxCommand(0x0C, 8, 3),                                     // vibrato
            TfmxCommand(0x04, 0, 2),                                     // wait
            TfmxCommand(0x07, 0, 0),                                     // stop
        });
    }
    return desc;
}
