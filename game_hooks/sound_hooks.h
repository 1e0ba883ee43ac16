// The sound-driver hooks and the music switch.
//
// The DOS game drives its own AdLib and Sound Blaster driver, which the emulated hardware plays.
// For the Amiga version's music instead, hooks at fixed places of the game's code (translated/
// hooks.h) read the game's registers, stack and variables to learn which song it starts or
// which effect it plays, and tell the TFMX player. They only watch: the game's own sound code
// still runs and still drives the emulated hardware; the music switch decides which output is
// heard. One more hook of the same table keeps modifier keys from the game's key routine.
//
// The game's variables live in its data segment 0x5D19:
//
//   offset   width  meaning
//   0x261C   word   level number, chooses the level song
//   0x2622   word   the counted effect plays only while this is at most 0x1E13
//   0x2643   byte   the key routine's key, corrected by the keyboard hook
//   0x2645   byte   the key that stands in for a modifier or prefix byte
//
// With ZUB_SNDLOG every driver call and every effect writes a "snd: ..." line to stderr.
#pragma once

#include <cstdint>

class StateFields;

struct SoundHookState {
    int currentSong = -1;     // TFMX song of the game's last song call; -1 for none
    int restartFadeSpeed = 0; // the fade ResumeAmigaSong applies when it starts currentSong
    int restartFadeTarget = 0;
    int effectCountdown = 0; // the counted effect's counter
};

extern SoundHookState SoundHooks;

// Whether a saved record is one the hooks can run on: an effect counter in reach of its steps.
bool SoundHooksStateValid(const SoundHookState& hooks);
// The record's fields in a save state (state_fields.h).
void SoundHooksStateFields(StateFields& fields, SoundHookState& hooks);

constexpr uint16_t GAME_DATA_SEGMENT = 0x5D19;
constexpr int SOUND_HOOK_COUNT = 32;
constexpr int LEVEL_SONG_COUNT = 69;

// Every machine start, after InitBlockRuntime has emptied the hook table: registers the 32
// hooks. The current song, its fade and the effect counter carry over.
void RegisterSoundHooks();
// The music switch: 1 for the Amiga music, 0 for the DOS game's own sound.
void SetMusicSource(int flag);
// After a disk image has been loaded where none was: starts the song the game last asked for,
// unless one is playing already.
void ResumeAmigaSong();
// A song call of the game's driver, by the game's song identifier.
void PlayGameSong(uint16_t identifier);
// A sound effect: a TFMX note word.
void TriggerEffect(uint32_t word);

// Provided by the machine: whether ZUB_SNDLOG asks for the "snd: ..." lines. A switch of the
// process, not of the machine: a state neither holds nor replaces it.
bool SoundLogEnabled();
