// The Amiga version's music: a TFMX player with four Paula-style sample voices.
//
// A module ("mdat") holds the song table, the track steps, the patterns and the macros; the
// sample bank ("smpl") holds signed 8-bit samples. A sequencer runs 50 ticks per second of
// emulated time (counted in output frames), eight tracks read patterns and hand note words to
// four macro channels, and channel c programs voice c. The voices loop the way the Amiga's
// Paula does: a new start or length is taken when the current pass through the sample ends.
//
// Module header (big-endian):
//
//   offset       size     field
//   0x000        9        "TFMX-SONG"
//   0x100 + 2s   16-bit   first track step of song s (s = 0..31)
//   0x140 + 2s   16-bit   last track step of song s
//   0x180 + 2s   16-bit   tempo of song s
//   0x1C0 + 2t   16-bit   mute word of track t (t = 0..7)
//   0x1D0        32-bit   track-step table (0: 0x800)
//   0x1D4        32-bit   pattern pointer table (0: 0x400)
//   0x1D8        32-bit   macro pointer table (0: 0x600)
//
// A note word is b0 b1 b2 b3: the note or note command, the macro or a parameter, the volume
// nibble (high 4 bits) with the channel (low 2 bits), the detune or a parameter.
//
// Every read of the module beyond its end gives 0 and every read of the sample bank beyond its
// end gives 0; every loop over track steps, patterns and macros has a fixed bound, and a
// sequencer step has a budget of reads over all its tracks, so no module, however damaged, can
// read outside the buffers, hang the player or cost more than a small share of the host.
#pragma once

#include <cstdint>

class StateFields;

// A pattern sequencer.
struct TfmxTrack {
    uint16_t muteWord = 0;       // non-zero keeps the track's notes from the channels
    int32_t patternAddress = -1; // module offset of the pattern, -1 for none
    uint8_t state = 0xFF;        // below 0x90 playing; 0xFE stop a voice; 0xFF off
    int8_t transpose = 0;        // for state 0xFE: the channel number
    uint8_t loopCounter = 0xFF;  // 0xFF idle
    uint16_t step = 0;           // word index in the pattern
    uint8_t wait = 0;            // sequencer steps to skip
    uint32_t savedAddress = 0;   // pattern call
    uint16_t savedStep = 0;
};

// A macro interpreter; channel c drives voice c.
struct TfmxChannel {
    uint8_t running = 0;
    int8_t effects = 0; // 0 on a new note, 1 once effects run, negative: no effects
    uint8_t addBeginCount = 0;
    uint8_t previousNote = 0;
    uint8_t note = 0;
    uint8_t volumeNibble = 0;
    int16_t detune = 0;
    uint32_t macroAddress = 0;
    uint16_t macroStep = 0;
    uint16_t wait = 0;
    uint16_t onBits = 0;  // 0x8200 | 1 << c
    uint16_t offBits = 0; // 1 << c
    uint8_t volume = 0;
    uint8_t loopCounter = 0xFF; // 0xFF idle
    uint8_t addBeginReload = 0;
    uint8_t envelopeSpeed = 0;
    uint8_t envelopeCount = 0;
    uint8_t envelopeTarget = 0;
    uint8_t envelopeStep = 0;
    int8_t vibratoDelta = 0;
    uint8_t portamentoSpeed = 0;
    uint8_t portamentoCount = 0;
    int16_t vibratoOffset = 0;
    uint8_t vibratoSpeed = 0;
    uint8_t vibratoCount = 0;
    uint16_t period = 0;
    uint32_t sampleStart = 0;
    uint16_t portamentoRate = 0;
    uint16_t portamentoPeriod = 0;
    uint16_t sampleLength = 0; // words
    uint8_t keyDown = 0;
    uint32_t savedAddress = 0;
    uint8_t lockFlag = 0;
    int16_t lockCount = 0;
    uint16_t savedStep = 0;
    int32_t addBeginDelta = 0;
    uint16_t outPeriod = 0;
    uint8_t holdArmed = 0;
};

// One of the four sample voices.
struct PaulaVoice {
    uint32_t start = 0;       // offset into the sample bank
    uint16_t lengthWords = 0; // 0 stands for 65,536 words
    uint16_t period = 0;      // Paula clock periods per sample
    uint16_t volume = 0;      // 0..64 is heard; more counts as 64
    int dmaOn = 0;
    uint32_t playStart = 0;  // the pass through the sample in progress
    uint32_t playLength = 0; // bytes
    uint32_t position = 0;   // bytes
    double fraction = 0.0;
};

struct TfmxPlayer {
    uint8_t* module = nullptr;
    uint32_t moduleSize = 0;
    uint8_t* samples = nullptr;
    uint32_t samplesSize = 0;
    uint64_t musicDigest = 0; // tells one loaded module and sample bank from another
    uint32_t trackStepTable = 0;
    uint32_t patternTable = 0;
    uint32_t macroTable = 0;
    uint8_t patternEnded = 0;
    uint8_t currentSong = 0; // bit 7 set: no sequencer
    int8_t fadeDirection = 0;
    int16_t tempoCount = 0;
    uint8_t songPlaying = 0;
    uint8_t masterVolume = 0; // 64 or more is full volume
    uint8_t fadeTarget = 0;
    uint8_t fadeCount = 0;
    uint8_t fadeSpeed = 0;
    int16_t loopCount = 0;
    uint16_t pendingOn = 0;  // voices to switch on at the end of this tick (bit 15 set)
    uint16_t delayedOff = 0; // voices to switch off at the start of the next tick
    uint16_t fadeActive = 0;
    uint16_t firstStep = 0;
    uint16_t lastStep = 0;
    uint16_t currentStep = 0;
    uint16_t tempo = 0;
    TfmxTrack tracks[8];
    TfmxChannel channels[4];
    PaulaVoice voices[4];
    int initialised = 0;
    double tickAccumulator = 0.0;
    float leftState = 0.0f;
    float rightState = 0.0f;
};

extern TfmxPlayer Tfmx;

// Whether a saved player is one that can run: finite timing and filter states, each voice's
// place between two samples a fraction.
bool TfmxStateValid(const TfmxPlayer& player);
// The player's fields in a save state (state_fields.h): not the module and samples, which are
// the host's, named by their sizes and digest.
void TfmxStateFields(StateFields& fields, TfmxPlayer& player);

struct TfmxFrame {
    int left = 0;
    int right = 0;
};

// Takes copies of a module and its sample bank and resets the player with them; 1 on success,
// 0 (and the previous music kept) when the data is not a TFMX module or memory runs out.
int TfmxLoad(const uint8_t* mdat, uint32_t mdatSize, const uint8_t* smpl, uint32_t smplSize);
// Back to the state TfmxLoad leaves: the loaded music kept, no song, every voice silent.
void TfmxResetPlayer();
// Starts song n (n & 0x1F; from 0x80 up without the sequencer); negative n stops everything.
void TfmxStartSong(int n);
// Stops the song, every channel and every voice.
void TfmxStopAll();
// Fades the master volume to target, one step every speed macro steps (0: at once).
void TfmxSetFade(int speed, int target);
// Hands a note word to its channel, as a pattern or a sound effect does.
void TfmxPlayNote(uint32_t word);
// Non-zero while a module is loaded and a song runs.
int TfmxSongPlaying();
// The next 44,100 Hz stereo output frame; (0, 0) while no module is loaded.
TfmxFrame TfmxRender();
// Whether a module has been loaded in this process.
int AmigaMusicLoaded();
