/*
 * Drives an OPL2 implementation with a repeatable pseudo-random register script and reduces its
 * output to one 64-bit hash, so two implementations can be compared by a single number. The target
 * supplies reset, write and generate; each phrase programs the 18 slots and nine channels, then
 * alternates further register writes with runs of samples. Everything hangs on one fixed-seed
 * generator, so adding, dropping or reordering a draw changes the script from there on and with it
 * the digest.
 */
#include "tests/sound/opl2_script_builder.h"

#include <initializer_list>

namespace {

// Register offset of slot i.
uint8_t SlotOffset(int slot) {
    // Offsets skip two addresses after every six slots: slot 5 gives 5, slot 6 gives 8 and slot 17
    // gives 15h.
    return static_cast<uint8_t>((slot % 6) + (slot / 6) * 8);
}

// A linear congruential generator modulo 2^32. The low eight bits are dropped because they repeat
// with short periods, which leaves 24-bit results.
struct Random {
    uint32_t state;
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

constexpr uint64_t FNV_OFFSET_BASIS = 14695981039346656037ull;

uint64_t AddSample(uint64_t hash, int sample) {
    uint16_t v = static_cast<uint16_t>(sample);
    // Hashes the low byte first whatever the host's byte order, FNV-1a style; only 16 bits count,
    // so -1 goes in as FFh, FFh.
    for (uint8_t byte : {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}) {
        hash = (hash ^ byte) * 1099511628211ull;
    }
    return hash;
}

struct Player {
    const OplScriptTarget& target;
    uint64_t hash = FNV_OFFSET_BASIS;
    uint32_t produced = 0;

    void Generate(uint32_t count) {
        // The cap holds inside a run too, so the total is exact even when the last phrase asks for
        // more.
        for (uint32_t i = 0; i < count && produced < OPL_SCRIPT_SAMPLES; i++, produced++) {
            hash = AddSample(hash, target.generate());
        }
    }
};

} // namespace

uint64_t OplScriptDigest(const OplScriptTarget& target) {
    Random r{0x0B1E2u};
    Player p{target};
    target.reset();
    for (int phrase = 0; p.produced < OPL_SCRIPT_SAMPLES; phrase++) {
        // Waveform select is off in phrases 3, 7, 11 and so on, where the E0h writes below should
        // leave plain sines.
        target.write(0x01, (phrase % 4 == 3) ? 0x00 : 0x20);
        target.write(0x08, (phrase & 4) ? 0x40 : 0x00);
        for (int slot = 0; slot < 18; slot++) {
            uint8_t o = SlotOffset(slot);
            target.write(0x20 + o, static_cast<uint8_t>(r.Next()));
            // Total level up to 31 (23 dB), so that most voices are heard.
            uint32_t level = r.Next();
            target.write(0x40 + o, static_cast<uint8_t>((level & 0xC0) | (level & 0x1F)));
            // Attack rates of 0 (a slot that never starts) are kept, but rarer.
            uint32_t rates = r.Next();
            if ((rates & 0xF0) == 0 && (rates & 0x100)) {
                rates |= 0xA0;
            }
            target.write(0x60 + o, static_cast<uint8_t>(rates));
            target.write(0x80 + o, static_cast<uint8_t>(r.Next()));
            target.write(0xE0 + o, static_cast<uint8_t>(r.Next() & 3));
        }
        uint8_t keys[9];
        for (int c = 0; c < 9; c++) {
            target.write(static_cast<uint8_t>(0xC0 + c), static_cast<uint8_t>(r.Next() & 0x0F));
            uint32_t f = r.Next();
            keys[c] = static_cast<uint8_t>((f >> 12) & 0x1F);
            target.write(static_cast<uint8_t>(0xA0 + c), static_cast<uint8_t>(f));
            target.write(static_cast<uint8_t>(0xB0 + c),
                         static_cast<uint8_t>(keys[c] | ((f & 0xC00000) ? 0x20 : 0)));
        }
        // Rhythm mode in half of the phrases, with random depths and drum keys.
        uint8_t bd = static_cast<uint8_t>(r.Next());
        target.write(0xBD, bd);
        p.Generate(1500 + r.Next() % 1500);

        // Notes change while they sound: keys, drums, F-numbers and single registers.
        for (int step = 0; step < 6; step++) {
            uint32_t what = r.Next();
            int c = static_cast<int>(what % 9);
            switch ((what >> 4) % 4) {
            case 0:
                keys[c] ^= 0x20;
                target.write(static_cast<uint8_t>(0xB0 + c), keys[c]);
                break;
            case 1:
                // Only the five drum keys change; the depth and rhythm bits stay as the phrase set
                // them.
                target.write(0xBD, static_cast<uint8_t>((bd & 0xE0) | (r.Next() & 0x1F)));
                break;
            case 2:
                target.write(static_cast<uint8_t>(0xA0 + c), static_cast<uint8_t>(r.Next()));
                break;
            default: {
                // Reaches 20h to F5h, so registers 01h and 08h keep the phrase's settings.
                uint32_t reg = 0x20 + r.Next() % 0xD6;
                target.write(static_cast<uint8_t>(reg), static_cast<uint8_t>(r.Next()));
                break;
            }
            }
            p.Generate(300 + r.Next() % 1200);
        }
        // Every fourth phrase ends with all keys off and a long release into silence.
        if (phrase % 4 == 1) {
            for (int c = 0; c < 9; c++) {
                target.write(static_cast<uint8_t>(0xB0 + c), keys[c] & 0x1F);
            }
            target.write(0xBD, bd & 0xE0);
            p.Generate(20000);
        }
    }
    return p.hash;
}

uint64_t OplSamplesDigest(int (*generate)(), uint32_t count) {
    uint64_t hash = FNV_OFFSET_BASIS;
    for (uint32_t i = 0; i < count; i++) {
        hash = AddSample(hash, generate());
    }
    return hash;
}
