// TFMX player fuzz target: any module, then eight ticks of the song with notes, a fade and a
// second song started from the input.
//
// Input: 24 control bytes, then the module. The control bytes give the song, the size of the
// sample bank, a fade, four note words and a second song; the module gets its magic written
// over its first bytes so that the fuzzer spends its time past the load check. The parsers run
// once per tick, so every render here runs a tick, followed by a few frames of the voices. A
// tick of a damaged module reads up to a sequencer step's budget of pattern words and four
// channels' bound of macro words, so eight ticks keep an input near a millisecond under the
// sanitizers.
#include "amiga/tfmx.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr size_t CONTROL_BYTES = 24;
constexpr int TICKS = 8;
constexpr int FRAMES_PER_TICK = 8;
constexpr int NOTE_TICKS[4] = {0, 1, 3, 5};
constexpr int SECOND_SONG_TICK = 6;

uint32_t Word(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < CONTROL_BYTES) {
        return 0;
    }
    const uint8_t* control = data;
    std::vector<uint8_t> mdat(data + CONTROL_BYTES, data + size);
    if (mdat.size() < 512) {
        mdat.resize(512, 0);
    }
    std::memcpy(mdat.data(), "TFMX-SONG", 9);
    std::vector<uint8_t> smpl(4 + size_t{control[1]} * 61);
    for (size_t i = 0; i < smpl.size(); i++) {
        smpl[i] = static_cast<uint8_t>(i * 37);
    }
    if (!TfmxLoad(mdat.data(), static_cast<uint32_t>(mdat.size()), smpl.data(),
                  static_cast<uint32_t>(smpl.size()))) {
        return 0;
    }
    TfmxStartSong(static_cast<int8_t>(control[0]));
    TfmxSetFade(control[2], control[3]);
    int64_t sum = 0;
    for (int tick = 0; tick < TICKS; tick++) {
        for (int n = 0; n < 4; n++) {
            if (tick == NOTE_TICKS[n]) {
                TfmxPlayNote(Word(control + 4 + 4 * n));
            }
        }
        if (tick == SECOND_SONG_TICK) {
            TfmxStartSong(static_cast<int8_t>(control[20]));
        }
        Tfmx.tickAccumulator = 1.0;
        for (int frame = 0; frame < FRAMES_PER_TICK; frame++) {
            TfmxFrame out = TfmxRender();
            sum += out.left - out.right;
        }
    }
    // Keeps the render loop from being optimised away.
    return sum == INT64_MIN ? 1 : 0;
}
