// TFMX player: sequencer, macro channels, Paula voices and the stereo mix.
#include "amiga/tfmx.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "devices/state_values.h"
#include "state/state_fields.h"

// Plays a TFMX module with its sample data and returns one stereo frame per TfmxRender call. The
// state sits in this one global, which also owns the two malloc buffers. TfmxLoad copies the data
// and resets the player, TfmxStartSong picks a song, and TfmxRender then calls RunTick once in
// about 882 frames. A tick runs the four macro channels, then the sequencer, and last passes
// periods and pending starts to the voices. Notes from the sequencer therefore reach their macros
// one tick later.
TfmxPlayer Tfmx;

namespace {

// Kept outside Tfmx, so that TfmxResetPlayer, which replaces the whole struct, leaves it alone.
int musicLoaded = 0;

// Notes are masked to 6 bits, so 64 entries cover every index. Twelve notes up halve the period:
// 428 at index 24, 214 at index 36. After 113 at index 47 the table starts again at 214, which
// keeps the highest indices at or above MINIMUM_PERIOD.
const uint16_t PERIOD_TABLE[64] = {
    1710, 1614, 1524, 1438, 1357, 1281, 1209, 1141, 1077, 1017, 960, 908, 856, 810, 764, 720,
    680,  642,  606,  571,  539,  509,  480,  454,  428,  404,  381, 360, 340, 320, 303, 286,
    270,  254,  240,  227,  214,  202,  191,  180,  170,  160,  151, 143, 135, 127, 120, 113,
    214,  202,  191,  180,  170,  160,  151,  143,  135,  127,  120, 113, 214, 202, 191, 180,
};

// The player ticks 50 times a second while frames come at 44100 a second, so one frame is 1/882 of
// a tick.
constexpr double TICKS_PER_FRAME = 50.0 / 44100.0;
constexpr double PAULA_CLOCK_HZ = 3546895.0;
constexpr double OUTPUT_HZ = 44100.0;
constexpr uint16_t MINIMUM_PERIOD = 113;

// Bounds that keep a damaged module from hanging the player.
constexpr int MAX_TRACK_STEPS_PER_READ = 4096;
constexpr int MAX_SEQUENCER_PASSES = 64;
constexpr int MAX_PATTERN_WORDS_PER_STEP = 4096;
constexpr int MAX_MACRO_WORDS_PER_TICK = 1024;
// Pattern words and track steps one sequencer step reads over all its tracks and passes. The
// bounds above still allow 64 passes of eight tracks of 4,096 words each, most of a host core;
// a song reads a few dozen. As at a track's own bound, a track cut off goes on from the same
// word at the next step; tracks that wait go on counting, and a track-step read in progress is
// completed.
constexpr int MAX_SEQUENCER_WORK_PER_STEP = 1024;

constexpr uint16_t TRACK_STEP_COMMAND = 0xEFFE;

// Reads past the end give 0, so offsets taken from the module can be used without a check by the
// caller.
uint8_t ModuleByte(uint64_t offset) {
    return offset < Tfmx.moduleSize ? Tfmx.module[offset] : 0;
}

uint16_t ModuleWord(uint64_t offset) {
    return static_cast<uint16_t>(ModuleByte(offset) << 8 | ModuleByte(offset + 1));
}

// The first branch is the quick path for a long that lies wholly inside. One that straddles the
// end is built from words, with 0 for the missing bytes: at offset 8 of a 10-byte module the upper
// half is real and the lower half is 0.
uint32_t ModuleLong(uint64_t offset) {
    if (offset + 4 <= Tfmx.moduleSize) {
        const uint8_t* p = Tfmx.module + offset;
        return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    }
    // A damaged module's pointers mostly lead far past its end.
    if (offset >= Tfmx.moduleSize) {
        return 0;
    }
    return static_cast<uint32_t>(ModuleWord(offset)) << 16 | ModuleWord(offset + 2);
}

// 64-bit FNV-1a over the module and then the samples.
uint64_t MusicDigest() {
    uint64_t h = 14695981039346656037ull;
    for (const auto& [bytes, size] :
         {std::pair{Tfmx.module, Tfmx.moduleSize}, std::pair{Tfmx.samples, Tfmx.samplesSize}}) {
        for (uint32_t i = 0; i < size; i++) {
            h = (h ^ bytes[i]) * 1099511628211ull;
        }
    }
    return h;
}

// Outside the sample data a voice reads silence, whatever start and length a macro has set.
int8_t SampleByte(uint64_t offset) {
    return offset < Tfmx.samplesSize ? static_cast<int8_t>(Tfmx.samples[offset]) : 0;
}

uint32_t PatternOffset(uint32_t pattern) {
    return ModuleLong(uint64_t{Tfmx.patternTable} + 4u * pattern);
}

uint32_t MacroOffset(uint32_t macro) {
    return ModuleLong(uint64_t{Tfmx.macroTable} + 4u * macro);
}

// A module offset from a table, as the signed pattern address of a track.
int32_t AsPatternAddress(uint32_t offset) {
    // The value -1 stands for no pattern. A table entry of FFFFFFFFh therefore reads as no pattern
    // too, and RunTrack then stops the track.
    return static_cast<int32_t>(offset);
}

struct NoteWord {
    uint8_t b0, b1, b2, b3;
};

NoteWord SplitWord(uint32_t word) {
    return {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
            static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
}

// Bit v of the mask for voice v; with bit 15 set voices that are off start a new pass through
// their sample, with bit 15 clear the voices stop.
void SwitchVoices(uint16_t mask) {
    for (int v = 0; v < 4; v++) {
        if (!(mask & (1u << v))) {
            continue;
        }
        PaulaVoice& voice = Tfmx.voices[v];
        if (!(mask & 0x8000)) {
            voice.dmaOn = 0;
        } else if (!voice.dmaOn) {
            // Start and length are copied here, so later changes to the registers do not disturb
            // the pass being played; VoiceOutput picks them up when the pass ends. A length of 0
            // means 65536 words, or 131072 bytes, as on Paula. A voice that is already on is left
            // as it is, so a macro must switch it off before it can restart it.
            voice.playStart = voice.start;
            voice.playLength = voice.lengthWords ? voice.lengthWords * 2u : 131072u;
            voice.position = 0;
            voice.fraction = 0.0;
            voice.dmaOn = 1;
        }
    }
}

// Clearing the lock as well as the macro lets the next note through, which PlayNoteOnChannel would
// otherwise drop.
void StopChannelsAndVoices() {
    for (TfmxChannel& channel : Tfmx.channels) {
        channel.running = 0;
        channel.lockFlag = 0;
        channel.lockCount = 0;
    }
    for (PaulaVoice& voice : Tfmx.voices) {
        voice.volume = 0;
        voice.dmaOn = 0;
    }
}

// Speed counts channel runs, and there are four per tick: speed 4 moves the volume by one per
// tick, so 64 down to 0 takes 64 ticks or 1.28 seconds. Speed 0 sets the target at once. When the
// volume is already at the target the fade ends here, because RunChannel tests for arrival only
// after a move.
void StartFade(int speed, int target) {
    Tfmx.fadeTarget = static_cast<uint8_t>(target);
    Tfmx.fadeActive = 1;
    Tfmx.fadeSpeed = static_cast<uint8_t>(speed);
    Tfmx.fadeCount = static_cast<uint8_t>(speed);
    if (Tfmx.fadeSpeed == 0) {
        Tfmx.masterVolume = Tfmx.fadeTarget;
        Tfmx.fadeDirection = 0;
        Tfmx.fadeActive = 0;
    } else if (Tfmx.masterVolume < Tfmx.fadeTarget) {
        Tfmx.fadeDirection = 1;
    } else if (Tfmx.masterVolume > Tfmx.fadeTarget) {
        Tfmx.fadeDirection = -1;
    } else {
        Tfmx.fadeDirection = 0;
        Tfmx.fadeActive = 0;
    }
}

// Sets up the tracks from the track step at currentStep, following step commands. Returns the
// count of track steps read.
int ReadTrackStep() {
    for (int examined = 0; examined < MAX_TRACK_STEPS_PER_READ; examined++) {
        // A track step is 16 bytes, one pair of pattern byte and transpose for each of eight
        // tracks. A first word of EFFEh makes it a command with its number and two arguments in
        // the following words.
        uint64_t at = uint64_t{Tfmx.trackStepTable} + uint64_t{Tfmx.currentStep} * 16;
        if (ModuleWord(at) != TRACK_STEP_COMMAND) {
            for (int t = 0; t < 8; t++) {
                TfmxTrack& track = Tfmx.tracks[t];
                uint8_t pattern = ModuleByte(at + 2 * t);
                track.state = pattern;
                track.transpose = static_cast<int8_t>(ModuleByte(at + 2 * t + 1));
                // From 80h up the byte is not a new pattern, so address, step and wait stay.
                // RunTrack goes on with the old pattern under the new transpose for 80h to 8Fh,
                // stops a voice for FEh and idles for the rest.
                if (pattern < 0x80) {
                    track.patternAddress = AsPatternAddress(PatternOffset(pattern));
                    track.step = 0;
                    track.wait = 0;
                    track.loopCounter = 0xFF;
                }
            }
            return examined + 1;
        }
        uint16_t command = ModuleWord(at + 2);
        uint16_t arg1 = ModuleWord(at + 4);
        uint16_t arg2 = ModuleWord(at + 6);
        // Unknown commands are treated as the end of the song.
        if (command > 4) {
            command = 0;
        }
        switch (command) {
        case 0:
            Tfmx.songPlaying = 0;
            return examined + 1;
        case 1:
            // A negative loopCount means that no loop is running. With arg2 = 3 the visits leave
            // 2, 1 and 0 and jump each time, and the fourth visit resets the count to -1 and goes
            // on, so the section plays four times. With arg2 = 0 the count stays at -1 and the
            // jump repeats without end.
            if (Tfmx.loopCount == 0) {
                Tfmx.loopCount = -1;
                Tfmx.currentStep++;
            } else if (Tfmx.loopCount < 0) {
                Tfmx.loopCount = static_cast<int16_t>(arg2 - 1);
                Tfmx.currentStep = arg1;
            } else {
                Tfmx.loopCount--;
                Tfmx.currentStep = arg1;
            }
            break;
        case 2:
            Tfmx.currentStep++;
            Tfmx.tempo = arg1;
            // RunSequencer has already reloaded its count when a pattern end leads here, so the
            // new tempo is written to the count too and takes effect with this step.
            Tfmx.tempoCount = static_cast<int16_t>(arg1);
            break;
        default: // 3 and 4: fade
            Tfmx.currentStep++;
            if (!Tfmx.fadeActive) {
                StartFade(arg1 & 0xFF, arg2 & 0xFF);
            }
            break;
        }
    }
    return MAX_TRACK_STEPS_PER_READ;
}

void PlayNoteOnChannel(uint32_t word);

// A note of a pattern (byte 0 below F0h), played on its channel unless the track is muted.
// Returns true when the note ends the track's step (notes 7Fh-BFh carry a wait).
bool RunPatternNote(TfmxTrack& track, NoteWord w) {
    // For notes 7Fh to BFh the last byte is a wait and not a detune. It is cleared after being
    // stored, so the note plays without detune.
    bool withWait = w.b0 >= 0x7F && w.b0 <= 0xBF;
    if (withWait) {
        track.wait = w.b3;
        w.b3 = 0;
    }
    uint8_t note = static_cast<uint8_t>(w.b0 + track.transpose);
    // Below C0h the transposed note is cut to a table index: 90h with transpose 2 becomes 12h.
    // From C0h up the high bits stay, because PlayNoteOnChannel tells a portamento note by them.
    if (w.b0 < 0xC0) {
        note &= 0x3F;
    }
    // A muted track still takes its step and its wait, so it stays in time with the others.
    if (track.muteWord == 0) {
        PlayNoteOnChannel(uint32_t{note} << 24 | uint32_t{w.b1} << 16 | uint32_t{w.b2} << 8 | w.b3);
    }
    track.step++;
    return withWait;
}

// A pattern command (byte 0 F0h-FFh). Returns true when it ends the track's step; adds the
// track steps an end of pattern read to work.
bool RunPatternCommand(TfmxTrack& track, uint32_t word, NoteWord w, int& work) {
    switch (w.b0) {
    case 0xF0: // end of pattern
        track.state = 0xFF;
        // After the last step the song returns to its first one. ReadTrackStep may set up all
        // eight tracks afresh, so patternEnded makes RunSequencer leave this pass and start again
        // at track 0 within the same step.
        if (Tfmx.currentStep == Tfmx.lastStep) {
            Tfmx.currentStep = Tfmx.firstStep;
        } else {
            Tfmx.currentStep++;
        }
        work += ReadTrackStep();
        Tfmx.patternEnded = 1;
        return true;
    case 0xF1: // loop
        if (track.loopCounter == 0) {
            track.loopCounter = 0xFF;
            track.step++;
        } else {
            // FFh marks an idle loop. With b1 = 3 the counter goes to 2, 1 and 0 with a jump each
            // time, and the fourth visit goes on. With b1 = 0 it wraps back to FFh, so the loop
            // has no end.
            uint8_t count = track.loopCounter == 0xFF ? w.b1 : track.loopCounter;
            track.loopCounter = static_cast<uint8_t>(count - 1);
            track.step = static_cast<uint16_t>(word);
        }
        return false;
    case 0xF8: // call
        // There is room for one return address, so a second call before the return overwrites the
        // first. The saved step is that of the call word itself, which is why F9h adds one.
        track.savedStep = track.step;
        track.savedAddress = static_cast<uint32_t>(track.patternAddress);
        [[fallthrough]];
    case 0xF2: // jump
        track.state = w.b1;
        track.patternAddress = AsPatternAddress(PatternOffset(w.b1));
        track.step = static_cast<uint16_t>(word);
        return false;
    case 0xF3: // wait
        track.step++;
        // The wait is counted down in later steps: b1 = 0 goes on at the next step, b1 = 3 at the
        // fourth.
        track.wait = w.b1;
        return true;
    case 0xF4: // stop
    case 0xFE:
        track.state = 0xFF;
        return true;
    case 0xF5:
    case 0xF6:
    case 0xF7:
    case 0xFC:
        if (track.muteWord == 0) {
            // The word goes on unchanged, without transpose, since these bytes are commands to the
            // channel and not notes.
            PlayNoteOnChannel(word);
        }
        track.step++;
        return false;
    case 0xF9: // return
        track.patternAddress = static_cast<int32_t>(track.savedAddress);
        track.step = static_cast<uint16_t>(track.savedStep + 1);
        return false;
    case 0xFA: // fade
        track.step++;
        if (!Tfmx.fadeActive) {
            StartFade(w.b1, w.b3);
        }
        return false;
    case 0xFB: { // start a pattern on another track
        // A track with a higher number than this one still runs in the current pass; a lower one
        // has had its turn and begins in a later pass or step.
        TfmxTrack& other = Tfmx.tracks[w.b2 & 7];
        other.state = w.b1;
        other.transpose = static_cast<int8_t>(w.b3);
        other.patternAddress = AsPatternAddress(PatternOffset(w.b1 & 0x7F));
        other.step = 0;
        other.wait = 0;
        other.loopCounter = 0xFF;
        track.step++;
        return false;
    }
    default: // FD, FF
        track.step++;
        return false;
    }
}

// Runs one sequencer step of track t: its notes and pattern commands up to the next wait. Adds
// the pattern words and track steps it read to work.
void RunTrack(int t, int& work) {
    TfmxTrack& track = Tfmx.tracks[t];
    // In this state the transpose byte holds a channel number. The state becomes FFh first, so the
    // voice is stopped once and not at every step. A locked channel is left to the sound that
    // holds it.
    if (track.state == 0xFE) {
        track.state = 0xFF;
        TfmxChannel& channel = Tfmx.channels[track.transpose & 3];
        if (track.muteWord == 0 && !channel.lockFlag) {
            SwitchVoices(channel.offBits);
            channel.running = 0;
        }
        return;
    }
    if (track.state >= 0x90) {
        return;
    }
    if (track.wait > 0) {
        track.wait--;
        return;
    }
    for (int words = 0; words < MAX_PATTERN_WORDS_PER_STEP && work < MAX_SEQUENCER_WORK_PER_STEP;
         words++) {
        work++;
        // Without a pattern address the word stays a stop command, so the track goes idle through
        // the normal path.
        uint32_t word = 0xF4000000u;
        if (track.patternAddress != -1) {
            word = ModuleLong(static_cast<uint64_t>(static_cast<uint32_t>(track.patternAddress)) +
                              uint64_t{track.step} * 4);
        }
        NoteWord w = SplitWord(word);
        bool stepOver =
            w.b0 < 0xF0 ? RunPatternNote(track, w) : RunPatternCommand(track, word, w, work);
        if (stepOver) {
            return;
        }
    }
}

void RunSequencer() {
    // The step runs when the count falls below zero, so tempo 5 means one step in every 6 ticks.
    Tfmx.tempoCount--;
    if (Tfmx.tempoCount >= 0) {
        return;
    }
    Tfmx.tempoCount = static_cast<int16_t>(Tfmx.tempo);
    for (int t = 0; t < 8; t++) {
        // Mute words come from the module header at each step; a nonzero word keeps the track from
        // reaching a channel.
        Tfmx.tracks[t].muteWord = ModuleWord(0x1C0 + 2 * t);
    }
    int work = 0;
    // Another pass follows only when a pattern ended and a new track step was read. The new
    // patterns thus play their first notes in the same tick, without a gap.
    for (int pass = 0; pass < MAX_SEQUENCER_PASSES; pass++) {
        Tfmx.patternEnded = 0;
        for (int t = 0; t < 8 && !Tfmx.patternEnded; t++) {
            RunTrack(t, work);
        }
        if (!Tfmx.patternEnded) {
            return;
        }
    }
}

// Notes from patterns, from macros through command 21h and from TfmxPlayNote meet here. The bytes
// are note or command, macro number, volume nibble above a 2-bit channel, and detune; commands use
// the last three in their own way. This only sets up the channel: the voice is touched later, when
// RunChannel runs the macro.
void PlayNoteOnChannel(uint32_t word) {
    NoteWord w = SplitWord(word);
    TfmxChannel& channel = Tfmx.channels[w.b2 & 3];
    // The lock word is handled before the lock test, so it can renew or lift a lock that is in
    // force. With b3 = 2, RunChannel counts to -1 in three ticks and clears the flag in the
    // fourth.
    if (w.b0 == 0xFC) {
        channel.lockFlag = w.b1;
        channel.lockCount = w.b3;
        return;
    }
    if (channel.lockFlag) {
        return;
    }
    switch (w.b0) {
    case 0xF7: // envelope
        channel.envelopeStep = w.b1;
        // The added 1 keeps the speed above 0, since RunEffects takes 0 as no envelope.
        channel.envelopeSpeed = static_cast<uint8_t>((w.b2 >> 4) + 1);
        channel.envelopeCount = channel.envelopeSpeed;
        channel.envelopeTarget = w.b3;
        return;
    case 0xF6: // vibrato
        channel.vibratoDelta = static_cast<int8_t>(w.b3);
        channel.vibratoSpeed = w.b1 & 0xFE;
        // The first swing gets half the count so that the pitch moves evenly about the note. Speed
        // 8 and delta 2 go up 4 times to 8, then down 8 times to -8, then up again.
        channel.vibratoCount = static_cast<uint8_t>((w.b1 & 0xFE) >> 1);
        channel.vibratoOffset = 0;
        return;
    case 0xF5: // key up
        channel.keyDown = 0;
        return;
    default:
        break;
    }
    if (w.b0 >= 0xBF) { // portamento note
        channel.portamentoSpeed = w.b1;
        channel.portamentoCount = 1;
        // The old period must be saved before the new one replaces it below, as the slide starts
        // from it. If a slide is already running, it goes on from where it has got to. The running
        // macro is not restarted.
        if (channel.portamentoRate == 0) {
            channel.portamentoPeriod = channel.period;
        }
        channel.portamentoRate = w.b3;
        channel.note = w.b0 & 0x3F;
        channel.period = PERIOD_TABLE[channel.note];
        return;
    }
    channel.detune = static_cast<int8_t>(w.b3);
    // The old note is kept for macro command 1Fh. Effects at 0 makes RunChannel hold the effects
    // back for one tick. Envelope, vibrato and portamento settings stay as they were until the
    // macro changes them.
    channel.previousNote = channel.note;
    channel.volumeNibble = w.b2 >> 4;
    channel.note = w.b0;
    channel.macroAddress = MacroOffset(w.b1);
    channel.macroStep = 0;
    channel.wait = 0;
    channel.running = 0xFF;
    channel.effects = 0;
    channel.loopCounter = 0xFF;
    channel.keyDown = 1;
}

// Macro notes: a period from the table, scaled by the word's fine tune plus the detune.
void SetMacroNote(TfmxChannel& channel, uint8_t base, NoteWord w) {
    uint32_t p = PERIOD_TABLE[(base + w.b1) & 0x3F];
    // The fine tune is a signed fraction of 256 added to 1. For period 428, a value of 16 gives
    // 272 * 428 / 256 = 454 and -16 gives 240 * 428 / 256 = 401. The 16-bit mask is what makes the
    // negative case come out right.
    uint32_t fine = static_cast<uint16_t>((w.b2 << 8 | w.b3) + channel.detune);
    if (fine != 0) {
        p = ((((fine + 256) & 0xFFFF) * p) >> 8) & 0xFFFF;
    }
    channel.period = static_cast<uint16_t>(p);
    // While a portamento runs, RunEffects owns outPeriod and slides it towards the period set
    // here.
    if (channel.portamentoRate == 0) {
        channel.outPeriod = channel.period;
    }
}

// The shared tail of the loop commands: count down, jumping back to step until the count runs
// out. Returns 1 when the loop has ended and the macro goes on with its next word.
bool MacroLoop(TfmxChannel& channel, uint8_t count, uint16_t step) {
    // FFh means no loop is running. Count 3 jumps three times and then goes on; count 0 wraps to
    // FFh and jumps without end. A channel has one such counter, so its macro loops cannot be
    // nested.
    if (channel.loopCounter == 0) {
        channel.loopCounter = 0xFF;
        return true;
    }
    uint8_t from = channel.loopCounter == 0xFF ? count : channel.loopCounter;
    channel.loopCounter = static_cast<uint8_t>(from - 1);
    channel.macroStep = step;
    return false;
}

// What the macro does after a word: the next word, the next word and possibly the end of the
// tick (a wait, a note), the word it jumped to, or nothing more this tick.
enum class MacroThen { Next, Hold, GoOn, End };

// Commands 02h, 03h, 11h, 12h, 18h and 19h: the sample the voice plays.
MacroThen MacroSampleCommand(TfmxChannel& channel, PaulaVoice& voice, NoteWord w, uint32_t word) {
    uint32_t x = word & 0xFFFFFF;
    uint16_t low = static_cast<uint16_t>(word);
    switch (w.b0) {
    case 0x02:
        // Ends a running add-begin sweep, which would otherwise move the new start at the next
        // tick. The voice plays from the new address when it is switched on or when its current
        // pass ends.
        channel.addBeginCount = 0;
        channel.sampleStart = x;
        voice.start = x;
        break;
    case 0x03:
        channel.sampleLength = low;
        voice.lengthWords = low;
        break;
    case 0x11: { // add begin
        int32_t delta = static_cast<int16_t>(low);
        channel.sampleStart += static_cast<uint32_t>(delta);
        channel.addBeginDelta = delta;
        // With b1 = 0 the start moves just this once. Otherwise RunEffects repeats the move on
        // each tick and turns its direction after b1 moves.
        channel.addBeginReload = w.b1;
        channel.addBeginCount = w.b1;
        voice.start = channel.sampleStart;
        break;
    }
    case 0x12:
        channel.sampleLength = static_cast<uint16_t>(channel.sampleLength + low);
        voice.lengthWords = channel.sampleLength;
        break;
    case 0x18: // sample loop
        channel.sampleStart += x;
        voice.start = channel.sampleStart;
        // The offset counts bytes and the length counts words, hence the shift. Moving the start
        // by 100h bytes takes 80h words off the length, so the end of the sample stays in place.
        channel.sampleLength = static_cast<uint16_t>(channel.sampleLength - (low >> 1));
        voice.lengthWords = channel.sampleLength;
        break;
    default: // 19h: one-shot
        // The voice finishes its current pass and then repeats the first word of the sample data,
        // which TfmxLoad has cleared. The sample thus plays once and falls silent with the voice
        // still on.
        channel.addBeginCount = 0;
        channel.sampleStart = 0;
        voice.start = 0;
        channel.sampleLength = 1;
        voice.lengthWords = 1;
        break;
    }
    return MacroThen::Next;
}

// Commands 08h, 09h, 0Bh, 0Ch, 17h, 1Fh and 21h: the note and its pitch effects.
MacroThen MacroPitchCommand(TfmxChannel& channel, NoteWord w, uint32_t word) {
    uint16_t low = static_cast<uint16_t>(word);
    switch (w.b0) {
    case 0x08:
        SetMacroNote(channel, channel.note, w);
        return MacroThen::Hold;
    case 0x09:
        SetMacroNote(channel, 0, w);
        return MacroThen::Hold;
    case 0x1F:
        SetMacroNote(channel, channel.previousNote, w);
        return MacroThen::Hold;
    case 0x0B:
        channel.portamentoSpeed = w.b1;
        channel.portamentoCount = 1;
        // As with a portamento note, the slide starts at the current period unless one is already
        // under way. The target is whatever period holds, so a later note command in the macro can
        // change it.
        if (channel.portamentoRate == 0) {
            channel.portamentoPeriod = channel.period;
        }
        channel.portamentoRate = low;
        break;
    case 0x0C:
        channel.vibratoSpeed = w.b1;
        channel.vibratoCount = w.b1 >> 1;
        channel.vibratoDelta = static_cast<int8_t>(w.b3);
        // Goes back to the plain note so that the offset of an earlier vibrato does not stay in
        // the pitch.
        if (channel.portamentoRate == 0) {
            channel.outPeriod = channel.period;
            channel.vibratoOffset = 0;
        }
        break;
    case 0x17:
        channel.period = low;
        if (channel.portamentoRate == 0) {
            channel.outPeriod = low;
        }
        break;
    default: // 21h: play a note on another channel
        // The command byte is replaced by this channel's note, and its volume nibble is merged
        // into bits 12 to 15. With note 18h and volume Fh, word 21050200h becomes 1805F200h: macro
        // 5 on channel 2.
        PlayNoteOnChannel(uint32_t{channel.note} << 24 |
                          uint32_t{channel.volumeNibble & 0x0Fu} << 12 | (word & 0xFFFFFF));
        break;
    }
    return MacroThen::Next;
}

// Commands 00h, 04h-07h, 10h, 13h-16h and 1Bh-1Eh: waits, loops, jumps, calls and the end.
MacroThen MacroFlowCommand(TfmxChannel& channel, NoteWord w, uint32_t word) {
    uint16_t low = static_cast<uint16_t>(word);
    switch (w.b0) {
    case 0x00: // stop effects, then switch the voice off
        channel.envelopeSpeed = 0;
        channel.portamentoRate = 0;
        channel.vibratoSpeed = 0;
        [[fallthrough]];
    case 0x13:
        // A nonzero b1 puts the switch-off at the start of the next tick and ends this one.
        // MacroThen::End does not advance the macro, so the step is moved here. Clearing holdArmed
        // lets the macro run past its next hold word.
        if (w.b1 != 0) {
            channel.macroStep++;
            Tfmx.delayedOff |= channel.offBits;
            channel.holdArmed = 0;
            return MacroThen::End;
        }
        // Off takes effect at once, while a start by command 01h waits in pendingOn until the end
        // of the tick. Both in one tick therefore restart the sample, which SwitchVoices does only
        // for a voice that is off.
        SwitchVoices(channel.offBits);
        return MacroThen::Next;
    case 0x04:
        // RunChannel counts before it tests, so a wait of 3 resumes three ticks later, and both 0
        // and 1 resume at the next tick.
        channel.wait = low;
        return MacroThen::Hold;
    case 0x10: // loop while the key is down
        if (!channel.keyDown) {
            return MacroThen::Next;
        }
        return MacroLoop(channel, w.b1, low) ? MacroThen::Next : MacroThen::GoOn;
    case 0x14: // wait for key up
        // The loop jumps to its own word and ends the tick, so the count is in ticks: b3 = 3 waits
        // at most three. With b3 = 0 only a key up ends the wait.
        if (channel.keyDown && !MacroLoop(channel, w.b3, channel.macroStep)) {
            return MacroThen::End;
        }
        return MacroThen::Next;
    case 0x15: // call
        // One return place per channel, so calls do not nest. The fall through to the jump also
        // resets the loop counter, which gives a loop in the called macro a fresh start.
        channel.savedAddress = channel.macroAddress;
        channel.savedStep = channel.macroStep;
        [[fallthrough]];
    case 0x06: // jump
        channel.macroAddress = MacroOffset(w.b1 & 0x7F);
        channel.macroStep = low;
        channel.loopCounter = 0xFF;
        return MacroThen::GoOn;
    case 0x16: // return
        channel.macroAddress = channel.savedAddress;
        channel.macroStep = static_cast<uint16_t>(channel.savedStep + 1);
        return MacroThen::GoOn;
    case 0x07:
        // Only the macro stops. The voice plays on and RunChannel goes on with its effects.
        channel.running = 0;
        return MacroThen::End;
    default: // 05h, 1Bh-1Eh: loop
        return MacroLoop(channel, w.b1, low) ? MacroThen::Next : MacroThen::GoOn;
    }
}

// One macro word.
//
//   command            group
//   00h, 04h-07h, 10h, 13h-16h, 1Bh-1Eh   flow: waits, loops, jumps, calls, end
//   02h, 03h, 11h, 12h, 18h, 19h          the sample
//   08h, 09h, 0Bh, 0Ch, 17h, 1Fh, 21h     the note and its pitch
//   01h, 0Ah, 0Dh-0Fh                     effects on or off, volume, envelope
//   1Ah, 20h, 22h-29h                     nothing; 2Ah and above hold
MacroThen RunMacroWord(TfmxChannel& channel, PaulaVoice& voice, uint32_t word) {
    NoteWord w = SplitWord(word);
    switch (w.b0) {
    case 0x00:
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x07:
    case 0x10:
    case 0x13:
    case 0x14:
    case 0x15:
    case 0x16:
    case 0x1B:
    case 0x1C:
    case 0x1D:
    case 0x1E:
        return MacroFlowCommand(channel, w, word);
    case 0x02:
    case 0x03:
    case 0x11:
    case 0x12:
    case 0x18:
    case 0x19:
        return MacroSampleCommand(channel, voice, w, word);
    case 0x08:
    case 0x09:
    case 0x0B:
    case 0x0C:
    case 0x17:
    case 0x1F:
    case 0x21:
        return MacroPitchCommand(channel, w, word);
    case 0x01:
        // The byte is read as signed: 80h and up turns the effects off, 0 starts them one tick
        // later, and other values let them run in this very tick.
        channel.effects = static_cast<int8_t>(w.b1);
        // The start is left to the end of RunTick, so that sample and period words after this one
        // in the same tick still count for the new sound.
        Tfmx.pendingOn |= channel.onBits;
        return MacroThen::Next;
    case 0x0A:
        channel.addBeginCount = 0;
        channel.envelopeSpeed = 0;
        channel.vibratoSpeed = 0;
        channel.portamentoRate = 0;
        return MacroThen::Next;
    case 0x0D:
        // The note's volume nibble adds up to 45: nibble 15 with b3 = 19 gives the full 64.
        channel.volume = static_cast<uint8_t>(channel.volumeNibble * 3 + w.b3);
        return MacroThen::Next;
    case 0x0E:
        channel.volume = w.b3;
        return MacroThen::Next;
    case 0x0F:
        channel.envelopeStep = w.b1;
        channel.envelopeSpeed = w.b2;
        channel.envelopeCount = w.b2;
        channel.envelopeTarget = w.b3;
        return MacroThen::Next;
    default:
        return w.b0 >= 0x2A ? MacroThen::Hold : MacroThen::Next;
    }
}

// Executes macro words until a command ends the tick.
void RunMacro(int c) {
    TfmxChannel& channel = Tfmx.channels[c];
    PaulaVoice& voice = Tfmx.voices[c];
    // When the bound is reached the macro keeps its place and goes on from there at the next tick.
    for (int words = 0; words < MAX_MACRO_WORDS_PER_TICK; words++) {
        uint32_t word =
            ModuleLong(uint64_t{channel.macroAddress} + uint64_t{channel.macroStep} * 4);
        switch (RunMacroWord(channel, voice, word)) {
        case MacroThen::Next:
            channel.macroStep++;
            break;
        case MacroThen::Hold:
            channel.macroStep++;
            // A hold word ends the tick only when holdArmed is set. After a delayed switch-off the
            // first one just sets the flag again, and the macro runs on to the next.
            if (channel.holdArmed) {
                return;
            }
            channel.holdArmed = 1;
            break;
        case MacroThen::GoOn:
            break;
        case MacroThen::End:
            return;
        }
    }
}

// Runs at most once per tick and channel. A count, speed or rate of 0 means that the effect is
// off. Vibrato comes before portamento and writes outPeriod only when no slide is running, though
// its phase moves on either way.
void RunEffects(TfmxChannel& channel, PaulaVoice& voice) {
    if (channel.addBeginCount != 0) {
        channel.sampleStart += static_cast<uint32_t>(channel.addBeginDelta);
        voice.start = channel.sampleStart;
        channel.addBeginCount--;
        // The sign turns after each run of moves, so the start sweeps out and back: delta 4 with
        // reload 8 goes 32 bytes up and then 32 down. The voice uses the new start when its pass
        // ends.
        if (channel.addBeginCount == 0) {
            channel.addBeginCount = channel.addBeginReload;
            channel.addBeginDelta = -channel.addBeginDelta;
        }
    }
    if (channel.vibratoSpeed != 0) {
        channel.vibratoOffset = static_cast<int16_t>(channel.vibratoOffset + channel.vibratoDelta);
        uint16_t p = channel.period;
        if (channel.vibratoOffset != 0) {
            // The offset is a fraction of 2048 around 1. Period 428 with offset 64 gives 2112 *
            // 428 / 2048 = 441.
            p = static_cast<uint16_t>(((channel.vibratoOffset + 0x800) * int64_t{channel.period}) >>
                                      11);
        }
        if (channel.portamentoRate == 0) {
            channel.outPeriod = p;
        }
        channel.vibratoCount--;
        if (channel.vibratoCount == 0) {
            channel.vibratoCount = channel.vibratoSpeed;
            channel.vibratoDelta = static_cast<int8_t>(-channel.vibratoDelta);
        }
    }
    if (channel.portamentoRate != 0) {
        channel.portamentoCount--;
        if (channel.portamentoCount == 0) {
            channel.portamentoCount = channel.portamentoSpeed;
            int64_t current = channel.portamentoPeriod;
            int64_t target = channel.period;
            int64_t rate = channel.portamentoRate;
            int64_t n = target;
            bool ended = true;
            // Each move changes the period by rate / 256 of itself, so the slide is even in pitch.
            // From 400 to 428 at rate 16 the first move gives 425; the second would give 451,
            // passes the target and is set to 428. Equal periods end the slide at once.
            if (current < target) {
                n = ((rate + 256) * current) >> 8;
                ended = n >= target;
            } else if (current > target) {
                n = ((256 - rate) * current) >> 8;
                ended = n <= target;
            }
            if (ended) {
                channel.portamentoRate = 0;
                n = target;
            }
            // Eleven bits hold the largest period of the table, 1710.
            channel.portamentoPeriod = static_cast<uint16_t>(n & 0x7FF);
            channel.outPeriod = channel.portamentoPeriod;
        }
    }
    if (channel.envelopeSpeed != 0) {
        // Speed 2 counts 2, 1, 0 and then moves, so a move comes every third tick.
        if (channel.envelopeCount != 0) {
            channel.envelopeCount--;
        } else {
            channel.envelopeCount = channel.envelopeSpeed;
            int8_t target = static_cast<int8_t>(channel.envelopeTarget);
            bool ended;
            // Volumes are compared as signed bytes, so a step below zero shows as negative and not
            // as a loud 250. Volume 5 less step 8 is -3, which ends the envelope at its target.
            if (target > static_cast<int8_t>(channel.volume)) {
                channel.volume = static_cast<uint8_t>(channel.volume + channel.envelopeStep);
                ended = static_cast<int8_t>(channel.volume) >= target;
            } else {
                channel.volume = static_cast<uint8_t>(channel.volume - channel.envelopeStep);
                int8_t now = static_cast<int8_t>(channel.volume);
                ended = now < 0 || now <= target;
            }
            if (ended) {
                channel.volume = channel.envelopeTarget;
                channel.envelopeSpeed = 0;
            }
        }
    }
}

void RunChannel(int c) {
    TfmxChannel& channel = Tfmx.channels[c];
    PaulaVoice& voice = Tfmx.voices[c];
    if (channel.lockCount >= 0) {
        channel.lockCount--;
    } else {
        channel.lockFlag = 0;
    }
    if (channel.running && channel.wait > 0) {
        channel.wait--;
    }
    if (channel.running && channel.wait == 0) {
        RunMacro(c);
    }
    if (channel.effects >= 0) {
        if (channel.effects == 0) {
            channel.effects = 1;
        } else {
            RunEffects(channel, voice);
        }
    }
    // The fade moves once per channel, so four times per tick.
    if (Tfmx.fadeDirection != 0) {
        Tfmx.fadeCount--;
        if (Tfmx.fadeCount == 0) {
            Tfmx.fadeCount = Tfmx.fadeSpeed;
            Tfmx.masterVolume = static_cast<uint8_t>(Tfmx.masterVolume + Tfmx.fadeDirection);
            // The volume moves by exactly one, so it cannot step over the target and the test for
            // equality is enough.
            if (Tfmx.masterVolume == Tfmx.fadeTarget) {
                Tfmx.fadeDirection = 0;
                Tfmx.fadeActive = 0;
            }
        }
    }
    // From 40h up the channel volume passes unchanged; below that it is scaled, so 48 at master
    // volume 32 gives 24.
    if (Tfmx.masterVolume >= 0x40) {
        voice.volume = channel.volume;
    } else {
        voice.volume = static_cast<uint16_t>(((channel.volume * Tfmx.masterVolume) >> 6) & 0xFF);
    }
}

void RunTick() {
    // Switch-offs asked for in the previous tick come first, even before the test for a playing
    // song, so a song that has just ended does not leave the voice on. The mask keeps bit 15
    // clear, which means off to SwitchVoices.
    if (Tfmx.delayedOff != 0) {
        for (int v = 0; v < 4; v++) {
            if (Tfmx.delayedOff & (1u << v)) {
                Tfmx.voices[v].period = 9;
            }
        }
        SwitchVoices(Tfmx.delayedOff & 0x000F);
        Tfmx.delayedOff = 0;
    }
    if (!Tfmx.songPlaying) {
        return;
    }
    for (int c = 0; c < 4; c++) {
        RunChannel(c);
    }
    // Songs from 80h up have no tracks. The channels still run, so notes from TfmxPlayNote can
    // sound without music.
    if (Tfmx.currentSong < 0x80) {
        RunSequencer();
    }
    for (int v = 0; v < 4; v++) {
        Tfmx.voices[v].period = Tfmx.channels[v].outPeriod;
    }
    // Voices start only after the macros have written their samples and the loop above has set
    // their periods, so the first byte plays with the new settings.
    SwitchVoices(Tfmx.pendingOn);
    Tfmx.pendingOn = 0;
}

int VoiceOutput(PaulaVoice& voice) {
    if (!voice.dmaOn || voice.period == 0) {
        return 0;
    }
    int sample = SampleByte(uint64_t{voice.playStart} + voice.position);
    uint16_t period = voice.period < MINIMUM_PERIOD ? MINIMUM_PERIOD : voice.period;
    // Advances by the sample bytes that Paula would play in one output frame: about 0.19 at period
    // 428 and 0.71 at 113. The loop below brings the fraction back under 1, which TfmxStateValid
    // relies on.
    voice.fraction += PAULA_CLOCK_HZ / (period * OUTPUT_HZ);
    while (voice.fraction >= 1.0) {
        voice.position++;
        voice.fraction -= 1.0;
        if (voice.position >= voice.playLength) {
            // Paula takes the start and length registers as they are now.
            voice.playStart = voice.start;
            voice.playLength = voice.lengthWords ? voice.lengthWords * 2u : 131072u;
            voice.position = 0;
        }
    }
    int volume = voice.volume > 64 ? 64 : voice.volume;
    return sample * volume;
}

} // namespace

int TfmxLoad(const uint8_t* mdat, uint32_t mdatSize, const uint8_t* smpl, uint32_t smplSize) {
    // The header tables read by this player end at 1DCh, within the 512 bytes asked for here. The
    // samples need 4 bytes because that many are cleared below.
    if (!mdat || !smpl || mdatSize < 512 || smplSize < 4 || std::memcmp(mdat, "TFMX-SONG", 9)) {
        return 0;
    }
    auto* module = static_cast<uint8_t*>(std::malloc(mdatSize));
    auto* samples = static_cast<uint8_t*>(std::malloc(smplSize));
    // The old music is freed only after both new buffers exist, so a failed load leaves the player
    // and its song as they were.
    if (!module || !samples) {
        std::free(module);
        std::free(samples);
        return 0;
    }
    std::memcpy(module, mdat, mdatSize);
    std::memcpy(samples, smpl, smplSize);
    std::free(Tfmx.module);
    std::free(Tfmx.samples);
    Tfmx.module = module;
    Tfmx.moduleSize = mdatSize;
    Tfmx.samples = samples;
    Tfmx.samplesSize = smplSize;
    // A voice that is switched off mid-sample parks on these silent bytes.
    std::memset(Tfmx.samples, 0, 4);
    // The digest is taken after the first four bytes are cleared, so it covers the samples as they
    // are played. It must be set before the reset, which carries it over.
    Tfmx.musicDigest = MusicDigest();
    TfmxResetPlayer();
    musicLoaded = 1;
    return 1;
}

void TfmxResetPlayer() {
    if (Tfmx.module == nullptr) {
        Tfmx = TfmxPlayer{};
        return;
    }
    // The buffers belong to Tfmx and are freed only in TfmxLoad, so their pointers must survive
    // the clearing of the struct. The music stays loaded while the rest of the state starts
    // afresh.
    TfmxPlayer loaded = Tfmx;
    Tfmx = TfmxPlayer{};
    Tfmx.module = loaded.module;
    Tfmx.moduleSize = loaded.moduleSize;
    Tfmx.samples = loaded.samples;
    Tfmx.samplesSize = loaded.samplesSize;
    Tfmx.musicDigest = loaded.musicDigest;
    Tfmx.masterVolume = 0x40;
    Tfmx.fadeTarget = 0x40;
    Tfmx.trackStepTable = ModuleLong(0x1D0);
    Tfmx.patternTable = ModuleLong(0x1D4);
    Tfmx.macroTable = ModuleLong(0x1D8);
    // A header entry of 0 means that the table is at its standard place in the module.
    if (Tfmx.trackStepTable == 0) {
        Tfmx.trackStepTable = 0x800;
    }
    if (Tfmx.patternTable == 0) {
        Tfmx.patternTable = 0x400;
    }
    if (Tfmx.macroTable == 0) {
        Tfmx.macroTable = 0x600;
    }
    Tfmx.tempo = 5;
    for (int c = 0; c < 4; c++) {
        // Bit 15 makes SwitchVoices start the voice, and the low bits name it: channel 2 gets
        // 8204h to start and 4 to stop.
        Tfmx.channels[c].onBits = static_cast<uint16_t>(0x8200 | 1 << c);
        Tfmx.channels[c].offBits = static_cast<uint16_t>(1 << c);
        Tfmx.channels[c].loopCounter = 0xFF;
    }
    for (TfmxTrack& track : Tfmx.tracks) {
        track.patternAddress = -1;
        track.state = 0xFF;
    }
    Tfmx.currentSong = 0;
    Tfmx.initialised = 1;
}

void TfmxStopAll() {
    if (!Tfmx.initialised) {
        return;
    }
    Tfmx.songPlaying = 0;
    Tfmx.pendingOn = 0;
    StopChannelsAndVoices();
}

void TfmxStartSong(int n) {
    if (!Tfmx.initialised) {
        return;
    }
    if (n < 0) {
        TfmxStopAll();
        return;
    }
    Tfmx.pendingOn = 0;
    StopChannelsAndVoices();
    Tfmx.songPlaying = 0;
    // The low five bits pick one of 32 songs, each with a word in the tables of first steps, last
    // steps and tempos. Song 3 reads 106h, 146h and 186h.
    int s = n & 0x1F;
    Tfmx.firstStep = ModuleWord(0x100 + 2 * s);
    Tfmx.currentStep = Tfmx.firstStep;
    Tfmx.lastStep = ModuleWord(0x140 + 2 * s);
    Tfmx.tempo = ModuleWord(0x180 + 2 * s);
    for (TfmxTrack& track : Tfmx.tracks) {
        track.patternAddress = -1;
        track.state = 0xFF;
        track.transpose = 0;
        track.step = 0;
        track.wait = 0;
    }
    if (n < 0x80) {
        ReadTrackStep();
    }
    Tfmx.patternEnded = 0;
    // The next tick takes this below zero, so the first sequencer step comes at once and not after
    // a whole tempo period.
    Tfmx.tempoCount = 0;
    Tfmx.songPlaying = 1;
    Tfmx.loopCount = -256;
    Tfmx.pendingOn = 0;
    Tfmx.currentSong = static_cast<uint8_t>(n);
    Tfmx.fadeActive = 0;
}

// Unlike the fade commands in track steps and patterns, this replaces a fade that is already
// running.
void TfmxSetFade(int speed, int target) {
    if (Tfmx.initialised) {
        StartFade(speed, target);
    }
}

// The word has the layout of a pattern word without transpose. Its macro moves only while
// songPlaying is set, since RunTick returns before the channels otherwise.
void TfmxPlayNote(uint32_t word) {
    if (Tfmx.initialised) {
        PlayNoteOnChannel(word);
    }
}

int TfmxSongPlaying() {
    return Tfmx.initialised && Tfmx.songPlaying;
}

// Must be called once per output frame at 44100 Hz, because the call itself is the player's clock.
// The tick comes before the voices are read, so its changes are heard in the same frame.
TfmxFrame TfmxRender() {
    if (!Tfmx.initialised) {
        return {};
    }
    Tfmx.tickAccumulator += TICKS_PER_FRAME;
    if (Tfmx.tickAccumulator >= 1.0) {
        Tfmx.tickAccumulator -= 1.0;
        RunTick();
    }
    float out[4];
    for (int v = 0; v < 4; v++) {
        out[v] = static_cast<float>(VoiceOutput(Tfmx.voices[v]));
    }
    // Voices 0 and 3 lean left, 1 and 2 right.
    float leftIn = (out[1] + out[2]) * 0.2f + (out[0] + out[3]) * 0.8f;
    float rightIn = (out[1] + out[2]) * 0.8f + (out[0] + out[3]) * 0.2f;
    // A simple low-pass filter: each frame covers half the distance to the input, so a jump from 0
    // to 1000 gives 500, 750, 875.
    Tfmx.leftState += (leftIn - Tfmx.leftState) * 0.5f;
    Tfmx.rightState += (rightIn - Tfmx.rightState) * 0.5f;
    // A voice gives at most 128 * 64 = 8192, and a side's weights add up to 2, so the sum stays
    // within 16384. Times 1.6 that is about 26214, inside the 16-bit range.
    return {static_cast<int>(Tfmx.leftState * 1.6f), static_cast<int>(Tfmx.rightState * 1.6f)};
}

int AmigaMusicLoaded() {
    return musicLoaded;
}

bool TfmxStateValid(const TfmxPlayer& player) {
    if (!StateFloatValid(player.tickAccumulator) || !StateFloatValid(player.leftState) ||
        !StateFloatValid(player.rightState)) {
        return false;
    }
    for (const PaulaVoice& voice : player.voices) {
        // Written as a negated range so that a NaN fails too. VoiceOutput loops until the fraction
        // is below 1, so a huge value would keep it busy for long.
        if (!(voice.fraction >= 0.0 && voice.fraction < 1.0)) {
            return false;
        }
    }
    return true;
}

// Field numbers are never used again for another field (state_fields.h).
void TfmxStateFields(StateFields& fields, TfmxPlayer& player) {
    // The state holds the sizes and digest of the music but neither its bytes nor the pointers to
    // them.
    fields.Field(1, player.moduleSize);
    fields.Field(2, player.samplesSize);
    fields.Field(3, player.musicDigest);
    fields.Field(4, player.trackStepTable);
    fields.Field(5, player.patternTable);
    fields.Field(6, player.macroTable);
    fields.Field(7, player.patternEnded);
    fields.Field(8, player.currentSong);
    fields.Field(9, player.fadeDirection);
    fields.Field(10, player.tempoCount);
    fields.Field(11, player.songPlaying);
    fields.Field(12, player.masterVolume);
    fields.Field(13, player.fadeTarget);
    fields.Field(14, player.fadeCount);
    fields.Field(15, player.fadeSpeed);
    fields.Field(16, player.loopCount);
    fields.Field(17, player.pendingOn);
    fields.Field(18, player.delayedOff);
    fields.Field(19, player.fadeActive);
    fields.Field(20, player.firstStep);
    fields.Field(21, player.lastStep);
    fields.Field(22, player.currentStep);
    fields.Field(23, player.tempo);
    fields.Field(24, player.initialised);
    fields.Field(25, player.tickAccumulator);
    fields.Field(26, player.leftState);
    fields.Field(27, player.rightState);
    // Track t: fields 100h x (t + 1) + 1 on.
    for (int t = 0; t < 8; t++) {
        TfmxTrack& track = player.tracks[t];
        // Bases run from 100h to 800h, clear of the player's own fields below 100h and of the
        // channels from 1000h on.
        const int base = 0x100 * (t + 1);
        fields.Field(base + 1, track.muteWord);
        // The -1 here and the FFh for the state are the idle values that TfmxResetPlayer gives a
        // track.
        fields.Field(base + 2, track.patternAddress, int32_t{-1});
        fields.Field(base + 3, track.state, uint8_t{0xFF});
        fields.Field(base + 4, track.transpose);
        fields.Field(base + 5, track.loopCounter, uint8_t{0xFF});
        fields.Field(base + 6, track.step);
        fields.Field(base + 7, track.wait);
        fields.Field(base + 8, track.savedAddress);
        fields.Field(base + 9, track.savedStep);
    }
    // Channel c: fields 1000h + 100h x c + 1 on.
    for (int c = 0; c < 4; c++) {
        TfmxChannel& channel = player.channels[c];
        const int base = 0x1000 + 0x100 * c;
        fields.Field(base + 1, channel.running);
        fields.Field(base + 2, channel.effects);
        fields.Field(base + 3, channel.addBeginCount);
        fields.Field(base + 4, channel.previousNote);
        fields.Field(base + 5, channel.note);
        fields.Field(base + 6, channel.volumeNibble);
        fields.Field(base + 7, channel.detune);
        fields.Field(base + 8, channel.macroAddress);
        fields.Field(base + 9, channel.macroStep);
        fields.Field(base + 10, channel.wait);
        fields.Field(base + 11, channel.onBits);
        fields.Field(base + 12, channel.offBits);
        fields.Field(base + 13, channel.volume);
        fields.Field(base + 14, channel.loopCounter, uint8_t{0xFF});
        fields.Field(base + 15, channel.addBeginReload);
        fields.Field(base + 16, channel.envelopeSpeed);
        fields.Field(base + 17, channel.envelopeCount);
        fields.Field(base + 18, channel.envelopeTarget);
        fields.Field(base + 19, channel.envelopeStep);
        fields.Field(base + 20, channel.vibratoDelta);
        fields.Field(base + 21, channel.portamentoSpeed);
        fields.Field(base + 22, channel.portamentoCount);
        fields.Field(base + 23, channel.vibratoOffset);
        fields.Field(base + 24, channel.vibratoSpeed);
        fields.Field(base + 25, channel.vibratoCount);
        fields.Field(base + 26, channel.period);
        fields.Field(base + 27, channel.sampleStart);
        fields.Field(base + 28, channel.portamentoRate);
        fields.Field(base + 29, channel.portamentoPeriod);
        fields.Field(base + 30, channel.sampleLength);
        fields.Field(base + 31, channel.keyDown);
        fields.Field(base + 32, channel.savedAddress);
        fields.Field(base + 33, channel.lockFlag);
        fields.Field(base + 34, channel.lockCount);
        fields.Field(base + 35, channel.savedStep);
        fields.Field(base + 36, channel.addBeginDelta);
        fields.Field(base + 37, channel.outPeriod);
        fields.Field(base + 38, channel.holdArmed);
    }
    // Voice v: fields 2000h + 100h x v + 1 on.
    for (int v = 0; v < 4; v++) {
        PaulaVoice& voice = player.voices[v];
        const int base = 0x2000 + 0x100 * v;
        fields.Field(base + 1, voice.start);
        fields.Field(base + 2, voice.lengthWords);
        fields.Field(base + 3, voice.period);
        fields.Field(base + 4, voice.volume);
        fields.Field(base + 5, voice.dmaOn);
        // The pass being played is stored apart from the start and length registers, as the two
        // differ when a macro has changed the sample during the pass.
        fields.Field(base + 6, voice.playStart);
        fields.Field(base + 7, voice.playLength);
        fields.Field(base + 8, voice.position);
        fields.Field(base + 9, voice.fraction);
    }
}
