#include "game_hooks/sound_hooks.h"

#include <cstdio>

#include "amiga/tfmx.h"
#include "cpu/cpu.h"
#include "devices/machine_calls.h"
#include "sound/audio_mixer.h"
#include "state/state_fields.h"
#include "translated/hooks.h"

SoundHookState SoundHooks;

namespace {

constexpr uint16_t DRIVER_SEGMENT = 0x0988;
constexpr uint16_t GAME_SEGMENT = 0x024B;

// Variables of the game's data segment.
constexpr uint16_t LEVEL_WORD = 0x261C;
constexpr uint16_t COUNTED_EFFECT_GATE_WORD = 0x2622;
constexpr uint16_t KEY_BYTE = 0x2643;
constexpr uint16_t KEY_STAND_IN_BYTE = 0x2645;
// Word tables of the game's data segment, one word per game object, indexed by BX.
constexpr uint16_t OBJECT_STATE_WORDS = 0x2D2F; // the object's state: 0, 2, 6, ...
constexpr uint16_t OBJECT_KIND_WORDS =
    0x29AD; // the object's kind: its descriptor's address, 4Ah apart
constexpr uint16_t OBJECT_LINK_WORDS = 0x2A4D; // the object it is linked to; FFFFh for none

constexpr uint16_t COUNTED_EFFECT_LIMIT = 0x1E13;
constexpr int COUNTED_EFFECT_PERIOD = 8;

// The TFMX song for each level; a level above the table plays song 4.
constexpr uint8_t LEVEL_SONGS[LEVEL_SONG_COUNT] = {
    4, 5, 5, 5, 5, 4, 6, 6, 6, 6, 6, 5, 6, 6, 4, 5, 4, 6, 4, 6, 5, 5, 4,
    4, 5, 4, 4, 6, 5, 4, 6, 5, 4, 6, 4, 4, 4, 4, 6, 5, 5, 4, 5, 6, 6, 5,
    4, 5, 4, 5, 6, 4, 6, 4, 4, 6, 5, 5, 4, 6, 4, 4, 6, 5, 6, 5, 4, 6, 5};
constexpr int SONG_ABOVE_LAST_LEVEL = 4;

struct GameSong {
    uint16_t identifier; // the argument of the game's song call
    int song;            // -1: the level's song
    int fadeSpeed;
    int fadeTarget;
};

// A fade of speed 0 sets the volume at once; the level songs fade from wherever it is.
constexpr GameSong GAME_SONGS[] = {
    {0x337B, 2, 0, 64}, {0x3389, 1, 0, 64}, {0x3554, -1, 8, 32},
    {0x3739, 3, 0, 64}, {0x3747, 0, 0, 64},
};

uint16_t GameWord(uint16_t offset) {
    return MemRead16(GAME_DATA_SEGMENT, offset);
}

uint16_t GameTableWord(const CpuState& cpu, uint16_t table) {
    return GameWord(static_cast<uint16_t>(cpu.BX + table));
}

uint16_t StackWord(const CpuState& cpu, uint16_t displacement) {
    return MemRead16(cpu.SS, static_cast<uint16_t>(cpu.SP + displacement));
}

uint8_t& GameByte(uint16_t offset) {
    return GuestMemory[static_cast<uint32_t>(GAME_DATA_SEGMENT) * 16 + offset];
}

// A driver entry: the caller's far return address at SS:SP, the arguments above it.
void LogDriverCall(const CpuState& cpu, const char* name) {
    if (!SoundLogEnabled()) {
        return;
    }
    std::fprintf(stderr, "snd: frame %lu %s from %04x:%04x args %04x %04x %04x %04x level %u\n",
                 static_cast<unsigned long>(FrameCount()), name, StackWord(cpu, 2),
                 StackWord(cpu, 0), StackWord(cpu, 4), StackWord(cpu, 6), StackWord(cpu, 8),
                 StackWord(cpu, 10), static_cast<unsigned>(GameWord(LEVEL_WORD)));
}

void SongHook(CpuState& cpu) {
    LogDriverCall(cpu, "song");
    PlayGameSong(StackWord(cpu, 6));
}

void Song2Hook(CpuState& cpu) {
    LogDriverCall(cpu, "song2");
    PlayGameSong(StackWord(cpu, 6));
}

// "stop" lets the song fade out; "init" and "done" silence the player at once.
void StopHook(CpuState& cpu) {
    LogDriverCall(cpu, "stop");
    SoundHooks.currentSong = -1;
    if (AmigaMusicLoaded()) {
        TfmxSetFade(8, 0);
    }
}

void InitHook(CpuState& cpu) {
    LogDriverCall(cpu, "init");
    SoundHooks.currentSong = -1;
    TfmxStopAll();
}

void DoneHook(CpuState& cpu) {
    LogDriverCall(cpu, "done");
    SoundHooks.currentSong = -1;
    TfmxStopAll();
}

template <uint32_t WORD> void Effect(CpuState&) {
    TriggerEffect(WORD);
}

// An effect for one state of the object at BX.
template <uint32_t WORD, uint16_t STATE> void EffectInState(CpuState& cpu) {
    if (GameTableWord(cpu, OBJECT_STATE_WORDS) == STATE) {
        TriggerEffect(WORD);
    }
}

// Plays on the first qualifying call and on every eighth after it.
void CountedEffect(CpuState&) {
    if (GameWord(COUNTED_EFFECT_GATE_WORD) > COUNTED_EFFECT_LIMIT) {
        return;
    }
    SoundHooks.effectCountdown -= 1;
    if (SoundHooks.effectCountdown > 0) {
        return;
    }
    SoundHooks.effectCountdown += COUNTED_EFFECT_PERIOD;
    if (SoundHooks.effectCountdown < 1) {
        SoundHooks.effectCountdown = COUNTED_EFFECT_PERIOD;
    }
    TriggerEffect(0x14031300);
}

// Effect 8 (at 024B:17E6) and effect 11 (at 024B:16F6) sound higher or lower by the kind of the
// object at BX.
void KindEffectEight(CpuState& cpu) {
    switch (GameTableWord(cpu, OBJECT_KIND_WORDS)) {
    case 0x7720:
    case 0x776A:
        TriggerEffect(0x0A083300);
        break;
    case 0x77B4:
    case 0x77FE:
        TriggerEffect(0x07083300);
        break;
    default:
        TriggerEffect(0x14083300);
        break;
    }
}

void KindEffectEleven(CpuState& cpu) {
    switch (GameTableWord(cpu, OBJECT_KIND_WORDS)) {
    case 0x7720:
    case 0x776A:
        TriggerEffect(0x140B3328);
        break;
    case 0x77B4:
    case 0x77FE:
        TriggerEffect(0x0F0B3300);
        break;
    case 0x7848:
        TriggerEffect(0x2A0B3380);
        break;
    default:
        TriggerEffect(0x1E0B3380);
        break;
    }
}

// The typing click: letters, digits, backspace and return, and for one of the two routines the
// space too.
bool IsTypedCharacter(uint8_t c, bool withSpace) {
    return c == 8 || c == 13 || (withSpace && c == 32) || (c >= '0' && c <= '9') ||
           (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void TypingClickWithSpace(CpuState& cpu) {
    if (IsTypedCharacter(static_cast<uint8_t>(cpu.AX), true)) {
        TriggerEffect(0x140A3300);
    }
}

void TypingClick(CpuState& cpu) {
    if (IsTypedCharacter(static_cast<uint8_t>(cpu.AX), false)) {
        TriggerEffect(0x140A3300);
    }
}

// Effect 2 for the two object lists at SI 2586h and 13F6h, when the object is linked to another.
void LinkedObjectEffect(CpuState& cpu) {
    if ((cpu.SI == 0x2586 || cpu.SI == 0x13F6) && GameTableWord(cpu, OBJECT_LINK_WORDS) != 0xFFFF) {
        TriggerEffect(0x14023300);
    }
}

template <uint32_t WORD, uint16_t SOURCE> void EffectFromSource(CpuState& cpu) {
    if (cpu.SI == SOURCE) {
        TriggerEffect(WORD);
    }
}

// The game's key routine never gets to see Ctrl, Shift, Alt (pressed or released) or the
// extended-key prefixes: it gets the stand-in key instead.
void KeyboardCorrection(CpuState& cpu) {
    const uint8_t k = static_cast<uint8_t>(cpu.AX);
    const uint8_t code = k & 0x7F;
    if (k == 0xE0 || k == 0xE1 || code == 0x1D || code == 0x2A || code == 0x36 || code == 0x38) {
        const uint8_t standIn = GameByte(KEY_STAND_IN_BYTE);
        GameByte(KEY_BYTE) = standIn;
        cpu.AX = static_cast<uint16_t>((cpu.AX & 0xFF00) | standIn);
    }
}

struct SoundHook {
    uint16_t segment;
    uint16_t offset;
    HookFn fn;
};

// In registration order.
constexpr SoundHook SOUND_HOOKS[SOUND_HOOK_COUNT] = {
    {DRIVER_SEGMENT, 0x0F88, SongHook},
    {DRIVER_SEGMENT, 0x1852, Song2Hook},
    {DRIVER_SEGMENT, 0x1059, StopHook},
    {DRIVER_SEGMENT, 0x0003, InitHook},
    {DRIVER_SEGMENT, 0x008A, DoneHook},
    {GAME_SEGMENT, 0x252B, Effect<0x14003300>},
    {GAME_SEGMENT, 0x28EE, Effect<0x14003300>},
    {GAME_SEGMENT, 0x2A53, Effect<0x14003300>},
    {GAME_SEGMENT, 0x2B0C, Effect<0x14003300>},
    {GAME_SEGMENT, 0x23B0, Effect<0x14013300>},
    {GAME_SEGMENT, 0x1D91, Effect<0x14023300>},
    {GAME_SEGMENT, 0x2830, Effect<0x14033300>},
    {GAME_SEGMENT, 0x40BA, CountedEffect},
    {GAME_SEGMENT, 0x144C, Effect<0x14043300>},
    {GAME_SEGMENT, 0x40D5, Effect<0x14043300>},
    {GAME_SEGMENT, 0x2520, Effect<0x14043300>},
    {GAME_SEGMENT, 0x24E7, EffectInState<0x14053300, 2>},
    {GAME_SEGMENT, 0x277E, EffectInState<0x14063300, 6>},
    {GAME_SEGMENT, 0x2667, Effect<0x14073300>},
    {GAME_SEGMENT, 0x17E6, KindEffectEight},
    {GAME_SEGMENT, 0x1C48, Effect<0x14083300>},
    {GAME_SEGMENT, 0x1C81, Effect<0x14093300>},
    {GAME_SEGMENT, 0x0307, TypingClickWithSpace},
    {GAME_SEGMENT, 0x052C, TypingClick},
    {GAME_SEGMENT, 0x16F6, KindEffectEleven},
    {GAME_SEGMENT, 0x29C5, EffectInState<0x140C3300, 0>},
    {GAME_SEGMENT, 0x2995, Effect<0x140D3300>},
    {GAME_SEGMENT, 0x14AB, Effect<0x140E2380>},
    {GAME_SEGMENT, 0x0A45, LinkedObjectEffect},
    {GAME_SEGMENT, 0x09FF, EffectFromSource<0x14003300, 0x1B10>},
    {GAME_SEGMENT, 0x0A23, EffectFromSource<0x14083300, 0x1A42>},
    {GAME_SEGMENT, 0x44FE, KeyboardCorrection},
};

} // namespace

void RegisterSoundHooks() {
    for (const SoundHook& hook : SOUND_HOOKS) {
        RegisterHook(hook.segment, hook.offset, hook.fn);
    }
}

void SetMusicSource(int flag) {
    MixerMusicSource = flag != 0 ? 1 : 0;
}

void ResumeAmigaSong() {
    if (AmigaMusicLoaded() && SoundHooks.currentSong >= 0 && !TfmxSongPlaying()) {
        TfmxStartSong(SoundHooks.currentSong);
        TfmxSetFade(SoundHooks.restartFadeSpeed, SoundHooks.restartFadeTarget);
    }
}

void PlayGameSong(uint16_t identifier) {
    for (const GameSong& entry : GAME_SONGS) {
        if (entry.identifier != identifier) {
            continue;
        }
        int song = entry.song;
        if (song < 0) {
            uint16_t level = GameWord(LEVEL_WORD);
            song = level < LEVEL_SONG_COUNT ? LEVEL_SONGS[level] : SONG_ABOVE_LAST_LEVEL;
        }
        // Recorded without a disk image too, so that one loaded later starts the right song.
        SoundHooks.currentSong = song;
        SoundHooks.restartFadeSpeed = entry.fadeSpeed;
        SoundHooks.restartFadeTarget = entry.fadeTarget;
        if (AmigaMusicLoaded()) {
            TfmxStartSong(song);
            TfmxSetFade(entry.fadeSpeed, entry.fadeTarget);
        }
        return;
    }
}

void TriggerEffect(uint32_t word) {
    if (SoundLogEnabled()) {
        std::fprintf(stderr, "snd: frame %lu effect %08lx\n",
                     static_cast<unsigned long>(FrameCount()), static_cast<unsigned long>(word));
    }
    if (AmigaMusicLoaded()) {
        TfmxPlayNote(word);
    }
}

bool SoundHooksStateValid(const SoundHookState& hooks) {
    // The counter moves by a few steps at a time; far out of range it could only overflow.
    return hooks.effectCountdown > -65536 && hooks.effectCountdown < 65536;
}

// Field numbers are never used again for another field (state_fields.h).
void SoundHooksStateFields(StateFields& fields, SoundHookState& hooks) {
    // 1 was the sound log switch, which is the process's.
    fields.Field(2, hooks.currentSong, -1);
    fields.Field(3, hooks.restartFadeSpeed);
    fields.Field(4, hooks.restartFadeTarget);
    fields.Field(5, hooks.effectCountdown);
}
