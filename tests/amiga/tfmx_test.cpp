// The TFMX player: loading, the sequencer, pattern and macro commands, fades, locks, the
// Paula voices and the stereo mix.
#include "amiga/tfmx.h"
#include "tests/support/tfmx_builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A macro that stops at once, so a channel shows running = 0xFF only in the tick that handed
// it a note.
const std::vector<uint32_t> STOP_MACRO = {TfmxCommand(0x07, 0, 0)};

bool Load(const TfmxModuleDesc& desc, uint32_t sampleBytes = 4096) {
    std::vector<uint8_t> mdat = BuildTfmxModule(desc);
    std::vector<uint8_t> smpl = BuildTfmxSamples(sampleBytes);
    return TfmxLoad(mdat.data(), static_cast<uint32_t>(mdat.size()), smpl.data(),
                    static_cast<uint32_t>(smpl.size())) == 1;
}

// For as long as it lives, the player reads `bytes` in place of its own copy of the module or
// the sample bank, still with the size it loaded: the test decides what lies past the end.
class BorrowedBytes {
public:
    BorrowedBytes(uint8_t*& slot, std::vector<uint8_t>& bytes) : slot_(slot), own_(slot) {
        slot_ = bytes.data();
    }
    ~BorrowedBytes() { slot_ = own_; }

private:
    uint8_t*& slot_;
    uint8_t* own_;
};

// Exactly one player tick, followed by the voices' output of that frame.
TfmxFrame Tick() {
    Tfmx.tickAccumulator = 1.0;
    return TfmxRender();
}

struct NoteSeen {
    int tick;
    int channel;
    int note;
    bool operator==(const NoteSeen&) const = default;
};

std::string Show(const std::vector<NoteSeen>& notes) {
    std::string text;
    for (const NoteSeen& n : notes) {
        text += '(';
        text += std::to_string(n.tick);
        text += ',';
        text += std::to_string(n.channel);
        text += ',';
        text += std::to_string(n.note);
        text += ')';
    }
    return text;
}

// Ticks the player and lists the notes the channels received, with STOP_MACRO as every macro.
std::vector<NoteSeen> TraceNotes(int ticks) {
    std::vector<NoteSeen> seen;
    for (int tick = 0; tick < ticks; tick++) {
        Tick();
        for (int c = 0; c < 4; c++) {
            if (Tfmx.channels[c].running == 0xFF) {
                seen.push_back({tick, c, Tfmx.channels[c].note});
            }
        }
    }
    return seen;
}

// A module whose one song has no tracks, so that only the channels run.
TfmxModuleDesc QuietSong(std::vector<std::vector<uint32_t>> macros) {
    TfmxModuleDesc desc;
    desc.songs = {{0, 0, 5}};
    desc.steps = {TfmxPatternStep({})};
    desc.macros = std::move(macros);
    return desc;
}

TEST(TfmxLoad, RefusesWhatIsNotAModuleAndKeepsThePreviousOne) {
    TfmxModuleDesc first = QuietSong({STOP_MACRO});
    ASSERT_TRUE(Load(first));
    EXPECT_TRUE(AmigaMusicLoaded());
    const uint32_t firstSize = Tfmx.moduleSize;

    std::vector<uint8_t> good = BuildTfmxModule(QuietSong({STOP_MACRO, STOP_MACRO}));
    std::vector<uint8_t> badMagic = good;
    badMagic[8] = 'H';
    std::vector<uint8_t> smpl = BuildTfmxSamples(64);
    struct Case {
        const char* name;
        const uint8_t* mdat;
        uint32_t mdatSize;
        const uint8_t* smpl;
        uint32_t smplSize;
    } cases[] = {
        {"no module", nullptr, 4096, smpl.data(), 64},
        {"no samples", good.data(), static_cast<uint32_t>(good.size()), nullptr, 64},
        {"module of 511 bytes", good.data(), 511, smpl.data(), 64},
        {"samples of 3 bytes", good.data(), static_cast<uint32_t>(good.size()), smpl.data(), 3},
        {"wrong magic", badMagic.data(), static_cast<uint32_t>(badMagic.size()), smpl.data(), 64},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TfmxLoad(c.mdat, c.mdatSize, c.smpl, c.smplSize), 0) << c.name;
        EXPECT_EQ(Tfmx.moduleSize, firstSize) << c.name;
        EXPECT_EQ(Tfmx.initialised, 1) << c.name;
    }
    EXPECT_EQ(TfmxLoad(good.data(), 512, smpl.data(), 4), 1);
}

TEST(TfmxLoad, CopiesTheDataAndResetsThePlayer) {
    TfmxModuleDesc desc = QuietSong({STOP_MACRO});
    desc.defaultTablePlaces = true;
    std::vector<uint8_t> mdat = BuildTfmxModule(desc);
    std::vector<uint8_t> smpl = BuildTfmxSamples(64);
    smpl[0] = smpl[1] = smpl[2] = smpl[3] = 0x55;
    TfmxStartSong(0);
    ASSERT_EQ(TfmxLoad(mdat.data(), static_cast<uint32_t>(mdat.size()), smpl.data(), 64), 1);
    mdat.assign(mdat.size(), 0);
    smpl[10] = 0;

    EXPECT_EQ(Tfmx.module[0], 'T');
    EXPECT_EQ(Tfmx.samples[10], (10 * 7) & 0x7F);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(Tfmx.samples[i], 0) << "the first four sample bytes are silence";
    }
    EXPECT_EQ(Tfmx.trackStepTable, 0x800u);
    EXPECT_EQ(Tfmx.patternTable, 0x400u);
    EXPECT_EQ(Tfmx.macroTable, 0x600u);
    EXPECT_EQ(Tfmx.masterVolume, 0x40);
    EXPECT_EQ(Tfmx.tempo, 5);
    EXPECT_EQ(TfmxSongPlaying(), 0);
    EXPECT_EQ(Tfmx.channels[2].onBits, 0x8204);
    EXPECT_EQ(Tfmx.channels[2].offBits, 0x0004);
    EXPECT_EQ(Tfmx.tracks[7].patternAddress, -1);
    TfmxFrame frame = TfmxRender();
    EXPECT_EQ(frame.left, 0);
    EXPECT_EQ(frame.right, 0);
}

TEST(TfmxSequencer, PatternsMoveEveryTempoPlusOneTicks) {
    for (uint16_t tempo : {0, 1, 5, 9}) {
        TfmxModuleDesc desc;
        desc.songs = {{0, 0, tempo}};
        desc.steps = {TfmxPatternStep({{0, 0}})};
        desc.patterns = {{TfmxWord(0x81, 0, 0, 0), TfmxWord(0x82, 0, 0, 0), TfmxWord(0x83, 0, 0, 0),
                          TfmxWord(0xF4, 0, 0, 0)}};
        desc.macros = {STOP_MACRO};
        ASSERT_TRUE(Load(desc));
        TfmxStartSong(0);
        std::vector<NoteSeen> expected = {{0, 0, 1}, {tempo + 1, 0, 2}, {2 * (tempo + 1), 0, 3}};
        EXPECT_EQ(Show(TraceNotes(3 * (tempo + 1) + 2)), Show(expected)) << "tempo " << tempo;
    }
}

TEST(TfmxSequencer, RunsFiftyTicksPerSecondOfOutput) {
    ASSERT_TRUE(Load(QuietSong({STOP_MACRO})));
    TfmxStartSong(0);
    TfmxPlayNote(TfmxWord(0xFC, 1, 0, 200)); // the lock counts ticks
    for (int frame = 0; frame < 44100 * 2; frame++) {
        TfmxRender();
    }
    EXPECT_NEAR(Tfmx.channels[0].lockCount, 200 - 100, 1);
}

// Patterns 0..9 each play one note equal to their number and end; the track steps choose them.
TfmxModuleDesc NumberedPatterns(std::vector<TfmxStepDesc> steps, uint16_t first, uint16_t last,
                                uint16_t tempo = 0) {
    TfmxModuleDesc desc;
    desc.songs = {{first, last, tempo}};
    desc.steps = std::move(steps);
    for (uint8_t p = 0; p < 10; p++) {
        desc.patterns.push_back(
            {TfmxWord(static_cast<uint8_t>(0x80 + p), 0, 0, 0), TfmxWord(0xF0, 0, 0, 0)});
    }
    desc.macros = {STOP_MACRO};
    return desc;
}

std::vector<int> NotesOfChannel0(int ticks) {
    std::vector<int> notes;
    for (const NoteSeen& n : TraceNotes(ticks)) {
        if (n.channel == 0) {
            notes.push_back(n.note);
        }
    }
    return notes;
}

TEST(TfmxSequencer, TrackStepCommands) {
    struct Case {
        const char* name;
        std::vector<TfmxStepDesc> steps;
        uint16_t first, last;
        int ticks;
        std::vector<int> notes;
    } cases[] = {
        {"song runs first to last, then from the first again",
         {TfmxPatternStep({{1, 0}}), TfmxPatternStep({{2, 0}}), TfmxPatternStep({{3, 0}})},
         0,
         2,
         6,
         {1, 2, 3, 1, 2, 3}},
        {"first equal to last repeats that step",
         {TfmxPatternStep({{1, 0}}), TfmxPatternStep({{2, 0}}), TfmxPatternStep({{3, 0}})},
         1,
         1,
         4,
         {2, 2, 2, 2}},
        {"loop with count 2 plays the enclosed steps three times",
         {TfmxPatternStep({{1, 0}}), TfmxPatternStep({{2, 0}}), TfmxCommandStep(1, 0, 2),
          TfmxPatternStep({{3, 0}}), TfmxCommandStep(0, 0, 0)},
         0,
         4,
         20,
         {1, 2, 1, 2, 1, 2, 3}},
        {"stop command ends the song",
         {TfmxPatternStep({{1, 0}}), TfmxCommandStep(0, 0, 0), TfmxPatternStep({{2, 0}})},
         0,
         2,
         10,
         {1}},
        {"unknown commands stop too",
         {TfmxPatternStep({{1, 0}}), TfmxCommandStep(9, 0, 0), TfmxPatternStep({{2, 0}})},
         0,
         2,
         10,
         {1}},
        {"transpose applies to the step's notes",
         {TfmxPatternStep({{1, 5}}), TfmxPatternStep({{2, -1}})},
         0,
         1,
         2,
         {6, 1}},
        {"pattern 0x80..0x8F keeps the track in its pattern",
         {TfmxPatternStep({{1, 0}}), TfmxPatternStep({{0x80, 0}}), TfmxCommandStep(0, 0, 0)},
         0,
         2,
         8,
         {1}},
    };
    for (Case& c : cases) {
        ASSERT_TRUE(Load(NumberedPatterns(c.steps, c.first, c.last)));
        TfmxStartSong(0);
        EXPECT_EQ(NotesOfChannel0(c.ticks), c.notes) << c.name;
    }
}

TEST(TfmxSequencer, TempoAndFadeStepsTakeEffectAndMoveOn) {
    ASSERT_TRUE(Load(NumberedPatterns({TfmxPatternStep({{1, 0}}), TfmxCommandStep(2, 3, 0),
                                       TfmxCommandStep(3, 2, 0x20), TfmxPatternStep({{2, 0}}),
                                       TfmxPatternStep({{3, 0}})},
                                      0, 4, 0)));
    TfmxStartSong(0);
    std::vector<NoteSeen> seen = TraceNotes(12);
    // Tempo 0 plays note 1 at tick 0; its end switches to tempo 3 at once.
    EXPECT_EQ(Show(seen), Show({{0, 0, 1}, {1, 0, 2}, {5, 0, 3}, {9, 0, 1}}));
    EXPECT_EQ(Tfmx.tempo, 3);
    EXPECT_EQ(Tfmx.fadeTarget, 0x20);
    EXPECT_EQ(Tfmx.fadeSpeed, 2);
}

TEST(TfmxPattern, Commands) {
    struct Case {
        const char* name;
        std::vector<std::vector<uint32_t>> patterns; // track 0 plays pattern 0
        int ticks;
        std::vector<NoteSeen> notes;
    } cases[] = {
        {"note with wait: transpose masked to 6 bits, b3 steps skipped",
         {{TfmxWord(0x90, 0, 0, 2), TfmxWord(0x81, 0, 0, 0), TfmxWord(0xF4, 0, 0, 0)}},
         5,
         {{0, 0, 0x12}, {3, 0, 3}}},
        {"notes without wait run on in the same step; the last one counts",
         {{TfmxWord(0x01, 0, 0, 0), TfmxWord(0x02, 0, 1, 0), TfmxWord(0xF3, 1, 0, 0),
           TfmxWord(0x83, 0, 0, 0)}},
         3,
         {{0, 0, 3}, {0, 1, 4}, {2, 0, 5}}},
        {"wait command",
         {{TfmxWord(0x81, 0, 0, 0), TfmxWord(0xF3, 2, 0, 0), TfmxWord(0x82, 0, 0, 0)}},
         5,
         {{0, 0, 3}, {4, 0, 4}}},
        {"loop repeats the enclosed notes b1 more times",
         {{TfmxWord(0x81, 0, 0, 0), TfmxWord(0xF1, 2, 0, 0), TfmxWord(0x82, 0, 0, 0),
           TfmxWord(0xF4, 0, 0, 0)}},
         5,
         {{0, 0, 3}, {1, 0, 3}, {2, 0, 3}, {3, 0, 4}}},
        {"jump to another pattern",
         {{TfmxWord(0x81, 0, 0, 0), TfmxWord(0xF2, 1, 0, 1)},
          {TfmxWord(0x85, 0, 0, 0), TfmxWord(0x86, 0, 0, 0), TfmxWord(0xF4, 0, 0, 0)}},
         4,
         {{0, 0, 3}, {1, 0, 8}}},
        {"call and return",
         {{TfmxWord(0xF8, 1, 0, 0), TfmxWord(0x82, 0, 0, 0), TfmxWord(0xF4, 0, 0, 0)},
          {TfmxWord(0x85, 0, 0, 0), TfmxWord(0xF9, 0, 0, 0)}},
         4,
         {{0, 0, 7}, {1, 0, 4}}},
        {"stop commands end the track",
         {{TfmxWord(0x81, 0, 0, 0), TfmxWord(0xFE, 0, 0, 0), TfmxWord(0x82, 0, 0, 0)}},
         4,
         {{0, 0, 3}}},
        {"FD and FF are skipped",
         {{TfmxWord(0xFD, 0, 0, 0), TfmxWord(0xFF, 0, 0, 0), TfmxWord(0x81, 0, 0, 0),
           TfmxWord(0xF4, 0, 0, 0)}},
         2,
         {{0, 0, 3}}},
        {"start a pattern on another track with its transpose",
         {{TfmxWord(0xFB, 1, 1, 4), TfmxWord(0x81, 0, 0, 0), TfmxWord(0xF4, 0, 0, 0)},
          {TfmxWord(0x85, 0, 2, 0), TfmxWord(0xF4, 0, 0, 0)}},
         2,
         {{0, 0, 3}, {0, 2, 9}}},
        {"portamento notes keep all eight bits",
         {{TfmxWord(0xC3, 0, 0, 0), TfmxWord(0x81, 0, 0, 0), TfmxWord(0xF4, 0, 0, 0)}},
         2,
         {{0, 0, 3}}},
    };
    for (Case& c : cases) {
        TfmxModuleDesc desc;
        desc.songs = {{0, 0, 0}};
        desc.steps = {TfmxPatternStep({{0, 2}})};
        desc.patterns = c.patterns;
        desc.macros = {STOP_MACRO};
        ASSERT_TRUE(Load(desc));
        TfmxStartSong(0);
        EXPECT_EQ(Show(TraceNotes(c.ticks)), Show(c.notes)) << c.name;
    }
}

// Pattern note bytes: below 7F a note, 7F..BF a note whose b3 is a wait (sent with b3 cleared,
// ending the track's step), C0..EF a portamento note that keeps all eight bits. Each note
// here has transpose 2 and b3 = 3; the next word is a note for channel 1, played in the same
// step only when the first note has no wait.
TEST(TfmxPattern, NoteRangesDecideWaitAndPortamento) {
    struct Case {
        uint8_t b0;
        int note;           // channel 0's note afterwards
        int detune;         // channel 0's detune afterwards (77 before)
        int wait;           // the track's wait
        bool nextPlayed;    // channel 1 got its note in the same step
        int portamentoRate; // channel 0's
    } cases[] = {
        {0x7E, 0x00, 3, 0, true, 0},  // 0x80 masked to 6 bits
        {0x7F, 0x01, 0, 3, false, 0}, // first note with wait
        {0x90, 0x12, 0, 3, false, 0},
        {0xBF, 0x01, 0, 3, false, 0}, // last note with wait, still masked to 6 bits
        {0xC0, 0x02, 77, 0, true, 3}, // portamento note 0xC2: the note is its low 6 bits
    };
    for (const Case& c : cases) {
        TfmxModuleDesc desc = QuietSong({STOP_MACRO});
        desc.steps = {TfmxPatternStep({{0, 2}})};
        desc.patterns = {
            {TfmxWord(c.b0, 0, 0x40, 3), TfmxWord(0x81, 0, 0x01, 0), TfmxWord(0xF4, 0, 0, 0)}};
        ASSERT_TRUE(Load(desc));
        TfmxStartSong(0);
        Tfmx.channels[0].detune = 77;
        Tick();
        SCOPED_TRACE(c.b0);
        EXPECT_EQ(Tfmx.channels[0].note, c.note);
        EXPECT_EQ(Tfmx.channels[0].detune, c.detune);
        EXPECT_EQ(Tfmx.tracks[0].wait, c.wait);
        EXPECT_EQ(Tfmx.channels[1].note == 3, c.nextPlayed);
        EXPECT_EQ(Tfmx.channels[0].portamentoRate, c.portamentoRate);
    }
}

TEST(TfmxPattern, NoteCommandsReachTheirChannelsAndMuteWordsHoldNotesBack) {
    TfmxModuleDesc desc;
    desc.songs = {{0, 0, 0}};
    desc.steps = {TfmxPatternStep({{0, 0}, {1, 0}})};
    desc.patterns = {{TfmxWord(0xF7, 3, 0x51, 40), TfmxWord(0xF6, 9, 0x02, 0xFE),
                      TfmxWord(0xFC, 1, 0x03, 7), TfmxWord(0xFA, 2, 0, 0x10),
                      TfmxWord(0xF4, 0, 0, 0)},
                     {TfmxWord(0x81, 0, 0x00, 0), TfmxWord(0xF4, 0, 0, 0)}};
    desc.macros = {STOP_MACRO};
    desc.muteWords[1] = 1;
    ASSERT_TRUE(Load(desc));
    TfmxStartSong(0);
    Tick();
    EXPECT_EQ(Tfmx.channels[1].envelopeStep, 3);
    EXPECT_EQ(Tfmx.channels[1].envelopeSpeed, 6);
    EXPECT_EQ(Tfmx.channels[1].envelopeTarget, 40);
    EXPECT_EQ(Tfmx.channels[2].vibratoSpeed, 8);
    EXPECT_EQ(Tfmx.channels[2].vibratoCount, 4);
    EXPECT_EQ(Tfmx.channels[2].vibratoDelta, -2);
    EXPECT_EQ(Tfmx.channels[3].lockFlag, 1);
    EXPECT_EQ(Tfmx.channels[3].lockCount, 7);
    EXPECT_EQ(Tfmx.fadeTarget, 0x10);
    EXPECT_EQ(Tfmx.fadeDirection, -1);
    EXPECT_EQ(Tfmx.channels[0].running, 0) << "track 1 is muted";
}

TEST(TfmxPattern, TrackStateFEStopsTheVoiceOfItsChannel) {
    TfmxModuleDesc desc = QuietSong({STOP_MACRO});
    desc.steps = {TfmxPatternStep({{0xFF, 0}, {0xFE, 2}})};
    ASSERT_TRUE(Load(desc));
    TfmxStartSong(0);
    Tfmx.voices[2].dmaOn = 1;
    Tfmx.channels[2].running = 0xFF;
    Tfmx.channels[2].macroAddress = 0x7FFFFFFF; // reads as 00 00 00 00: the macro just stops
    Tick();
    EXPECT_EQ(Tfmx.voices[2].dmaOn, 0);
    EXPECT_EQ(Tfmx.channels[2].running, 0);
    EXPECT_EQ(Tfmx.tracks[1].state, 0xFF);
}

// One macro on channel 0, started by a note, with the channel state after some ticks.
struct MacroCase {
    const char* name;
    std::vector<uint32_t> macro;
    uint32_t note; // the note word that starts it (channel 0)
    int ticks;
    std::function<void()> check;
};

void RunMacroCase(const MacroCase& c) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Load(QuietSong({c.macro, STOP_MACRO})));
    TfmxStartSong(0);
    TfmxPlayNote(c.note);
    for (int i = 0; i < c.ticks; i++) {
        Tick();
    }
    c.check();
}

const TfmxChannel& Ch0() {
    return Tfmx.channels[0];
}
const PaulaVoice& V0() {
    return Tfmx.voices[0];
}

TEST(TfmxMacro, SampleAndNoteCommands) {
    const MacroCase cases[] = {
        {"sample start and length, then the voice on at the end of the tick",
         {TfmxCommand(0x02, 0, 0x1234), TfmxCommand(0x03, 0, 0x40), TfmxCommand(0x01, 0, 0),
          TfmxCommand(0x07, 0, 0)},
         TfmxWord(0x10, 0, 0, 0),
         1,
         [] {
             EXPECT_EQ(V0().start, 0x1234u);
             EXPECT_EQ(V0().lengthWords, 0x40);
             EXPECT_EQ(V0().dmaOn, 1);
             EXPECT_EQ(V0().playLength, 0x80u);
             EXPECT_EQ(Ch0().running, 0);
         }},
        {"a length of 0 words is 65,536 words",
         {TfmxCommand(0x02, 0, 0x100), TfmxCommand(0x03, 0, 0), TfmxCommand(0x01, 0, 0),
          TfmxCommand(0x07, 0, 0)},
         TfmxWord(0x10, 0, 0, 0),
         1,
         [] {
             EXPECT_EQ(V0().dmaOn, 1);
             EXPECT_EQ(V0().playLength, 131072u);
         }},
        {"note relative to the note",
         {TfmxCommand(0x08, 2, 0), TfmxCommand(0x07, 0, 0)},
         TfmxWord(0x03, 0, 0, 0),
         1,
         [] { EXPECT_EQ(Ch0().period, 1281); }},
        {"note relative to the previous note",
         {TfmxCommand(0x1F, 1, 0), TfmxCommand(0x07, 0, 0)},
         TfmxWord(0x03, 0, 0, 0),
         1,
         [] { EXPECT_EQ(Ch0().period, 1614) << "previous note 0 + 1"; }},
        {"period set directly",
         {TfmxCommand(0x17, 0, 500), TfmxCommand(0x07, 0, 0)},
         TfmxWord(0x03, 0, 0, 0),
         1,
         [] {
             EXPECT_EQ(Ch0().outPeriod, 500);
             EXPECT_EQ(V0().period, 500);
         }},
        {"volume from the note's nibble and the word",
         {TfmxCommand(0x0D, 0, 5), TfmxCommand(0x07, 0, 0)},
         TfmxWord(0x03, 0, 0x90, 0),
         1,
         [] {
             EXPECT_EQ(Ch0().volume, 9 * 3 + 5);
             EXPECT_EQ(V0().volume, 32);
         }},
        {"add begin moves the start every tick and turns back after its count",
         {TfmxCommand(0x02, 0, 1000), TfmxCommand(0x11, 2, 0xFFF0), TfmxCommand(0x01, 0, 0),
          TfmxCommand(0x07, 0, 0)},
         TfmxWord(0x03, 0, 0, 0),
         4,
         // tick 1: 1000 - 16; tick 2: effects start (−16); tick 3: −16, count reloads, turns
         // back; tick 4: +16
         [] {
             EXPECT_EQ(Ch0().sampleStart, 1000u - 16 - 16 - 16 + 16);
             EXPECT_EQ(V0().start, Ch0().sampleStart);
         }},
        {"length added, sample loop moves start and shortens the length",
         {TfmxCommand(0x02, 0, 100), TfmxCommand(0x03, 0, 50), TfmxCommand(0x12, 0, 10),
          TfmxCommand(0x18, 0, 20), TfmxCommand(0x07, 0, 0)},
         TfmxWord(0x03, 0, 0, 0),
         1,
         [] {
             EXPECT_EQ(V0().start, 120u);
             EXPECT_EQ(V0().lengthWords, 50);
         }},
        {"one-shot points the voice at the silent start of the bank",
         {TfmxCommand(0x02, 0, 100), TfmxCommand(0x11, 3, 4), TfmxCommand(0x19, 0, 0),
          TfmxCommand(0x07, 0, 0)},
         TfmxWord(0x03, 0, 0, 0),
         1,
         [] {
             EXPECT_EQ(V0().start, 0u);
             EXPECT_EQ(V0().lengthWords, 1);
             EXPECT_EQ(Ch0().addBeginCount, 0);
         }},
        {"play-note command hands a note to another channel",
         {TfmxCommand(0x21, 1, 0x0200), TfmxCommand(0x07, 0, 0)},
         TfmxWord(0x07, 0, 0x50, 0),
         1,
         [] {
             EXPECT_EQ(Tfmx.channels[2].note, 7);
             EXPECT_EQ(Tfmx.channels[2].volumeNibble, 5);
             EXPECT_EQ(Tfmx.channels[2].running, 0) << "and its macro ran in the same tick";
         }},
    };
    for (const MacroCase& c : cases) {
        RunMacroCase(c);
    }
}

// Macro notes scale their period by (256 + fine tune) / 256, the fine tune being the word's low
// 16 bits plus the note's detune, taken as a 16-bit number: -256 gives 0, and a period that
// grows past 16 bits keeps its low 16. Note 12 has period 856.
TEST(TfmxMacro, FineTuneScalesThePeriod) {
    struct Case {
        uint16_t fine;
        uint8_t detune; // b3 of the note word, signed
        int period;
    } cases[] = {
        {0x0010, 0x10, 963},   // +32/256: 856 * 1.125
        {0x0000, 0xF0, 802},   // -16/256: 856 * 0.9375 = 802.5
        {0x0010, 0xF0, 856},   // +16 - 16: as the table
        {0xFF00, 0x00, 0},     // -256/256
        {0x7F00, 0x00, 44032}, // +32512/256 = 128 times: 109,568, kept to 16 bits
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Load(QuietSong({{TfmxCommand(0x09, 12, c.fine), TfmxCommand(0x07, 0, 0)}})));
        TfmxStartSong(0);
        TfmxPlayNote(TfmxWord(0x05, 0, 0, c.detune));
        Tick();
        EXPECT_EQ(Ch0().period, c.period) << c.fine << " " << int{c.detune};
        EXPECT_EQ(Ch0().outPeriod, c.period) << c.fine << " " << int{c.detune};
    }
}

TEST(TfmxMacro, FlowCommands) {
    const MacroCase cases[] = {
        {"wait holds the macro for its count of ticks",
         {TfmxCommand(0x04, 0, 0), TfmxCommand(0x04, 0, 3), TfmxCommand(0x0E, 0, 9),
          TfmxCommand(0x07, 0, 0)},
         TfmxWord(0x03, 0, 0, 0),
         3,
         [] { EXPECT_EQ(Ch0().volume, 0) << "still waiting"; }},
        {"... and goes on after it",
         {TfmxCommand(0x04, 0, 0), TfmxCommand(0x04, 0, 3), TfmxCommand(0x0E, 0, 9),
          TfmxCommand(0x07, 0, 0)},
         TfmxWord(0x03, 0, 0, 0),
         4,
         [] { EXPECT_EQ(Ch0().volume, 9); }},
        {"loop runs its body b1 times",
         {TfmxCommand(0x12, 0, 1), TfmxCommand(0x05, 4, 0), TfmxCommand(0x07, 0, 0)},
         TfmxWord(0x03, 0, 0, 0),
         1,
         [] { EXPECT_EQ(Ch0().sampleLength, 5); }},
        {"jump to another macro",
         {TfmxCommand(0x06, 1, 0), TfmxCommand(0x0E, 0, 9)},
         TfmxWord(0x03, 0, 0, 0),
         1,
         [] {
             EXPECT_EQ(Ch0().running, 0);
             EXPECT_EQ(Ch0().volume, 0);
         }},
        {"call and return",
         {TfmxCommand(0x15, 0, 3), TfmxCommand(0x0E, 0, 9), TfmxCommand(0x07, 0, 0),
          TfmxCommand(0x12, 0, 3), TfmxCommand(0x16, 0, 0)},
         TfmxWord(0x03, 0, 0, 0),
         1,
         [] {
             EXPECT_EQ(Ch0().volume, 9);
             EXPECT_EQ(Ch0().sampleLength, 3);
             EXPECT_EQ(Ch0().running, 0);
         }},
        {"loop while the key is down, until key up",
         {TfmxCommand(0x12, 0, 1), TfmxCommand(0x04, 0, 0), TfmxCommand(0x04, 0, 0),
          TfmxCommand(0x10, 0, 0), TfmxCommand(0x07, 0, 0)},
         TfmxWord(0x03, 0, 0, 0),
         6,
         [] { EXPECT_EQ(Ch0().running, 0xFF); }},
        {"wait for key up holds the macro on that command",
         {TfmxCommand(0x14, 0, 0), TfmxCommand(0x0E, 0, 9), TfmxCommand(0x07, 0, 0)},
         TfmxWord(0x03, 0, 0, 0),
         3,
         [] {
             EXPECT_EQ(Ch0().macroStep, 0);
             EXPECT_EQ(Ch0().volume, 0);
         }},
        {"wait for key up gives up after b3 ticks",
         {TfmxCommand(0x14, 0, 2), TfmxCommand(0x0E, 0, 9), TfmxCommand(0x07, 0, 0)},
         TfmxWord(0x03, 0, 0, 0),
         3,
         [] { EXPECT_EQ(Ch0().volume, 9); }},
        {"voice off now",
         {TfmxCommand(0x02, 0, 8), TfmxCommand(0x01, 0, 0), TfmxCommand(0x04, 0, 0),
          TfmxCommand(0x04, 0, 0), TfmxCommand(0x13, 0, 0), TfmxCommand(0x07, 0, 0)},
         TfmxWord(0x03, 0, 0, 0),
         2,
         [] { EXPECT_EQ(V0().dmaOn, 0); }},
        {"voice off at the next tick (delayed) keeps it on for the rest of this one",
         {TfmxCommand(0x02, 0, 8), TfmxCommand(0x01, 0, 0), TfmxCommand(0x04, 0, 0),
          TfmxCommand(0x04, 0, 0), TfmxCommand(0x13, 1, 0), TfmxCommand(0x07, 0, 0)},
         TfmxWord(0x03, 0, 0, 0),
         2,
         [] {
             EXPECT_EQ(V0().dmaOn, 1);
             EXPECT_EQ(Tfmx.delayedOff, 1);
             TfmxStopAll();
             Tick(); // no song: only the delayed switch runs
             EXPECT_EQ(V0().dmaOn, 0);
             EXPECT_EQ(V0().period, 9);
         }},
        {"unknown commands from 2A on hold",
         {TfmxCommand(0x2A, 0, 0), TfmxCommand(0x30, 0, 0), TfmxCommand(0x0E, 0, 9),
          TfmxCommand(0x07, 0, 0)},
         TfmxWord(0x03, 0, 0, 0),
         1,
         [] {
             EXPECT_EQ(Ch0().macroStep, 2);
             EXPECT_EQ(Ch0().volume, 0);
         }},
    };
    for (const MacroCase& c : cases) {
        RunMacroCase(c);
    }
}

TEST(TfmxMacro, KeyUpEndsTheKeyLoop) {
    ASSERT_TRUE(
        Load(QuietSong({{TfmxCommand(0x12, 0, 1), TfmxCommand(0x04, 0, 0), TfmxCommand(0x04, 0, 0),
                         TfmxCommand(0x10, 0, 0), TfmxCommand(0x07, 0, 0)}})));
    TfmxStartSong(0);
    TfmxPlayNote(TfmxWord(0x03, 0, 0, 0));
    Tick();
    Tick();
    EXPECT_EQ(Ch0().running, 0xFF);
    TfmxPlayNote(TfmxWord(0xF5, 0, 0, 0));
    for (int i = 0; i < 3; i++) {
        Tick();
    }
    EXPECT_EQ(Ch0().running, 0);
}

// Effects: (ticks after the note, expected value) along the way.
TEST(TfmxMacro, Effects) {
    struct Case {
        const char* name;
        std::vector<uint32_t> macro;
        uint32_t note;
        std::function<int()> value;
        std::vector<int> expected; // value after each tick
    } cases[] = {
        {"envelope: step 10 every 2 ticks up to 35",
         {TfmxCommand(0x0E, 0, 0), TfmxCommand(0x0F, 10, 0x0123), TfmxCommand(0x07, 0, 0)},
         TfmxWord(0x03, 0, 0, 0),
         [] { return int{Ch0().volume}; },
         // the tick of the note starts the effects only from the next one
         {0, 0, 10, 10, 20, 20, 30, 30, 35, 35}},
        {"envelope down stops at the target",
         {TfmxCommand(0x0E, 0, 40), TfmxCommand(0x0F, 15, 0x0105), TfmxCommand(0x07, 0, 0)},
         TfmxWord(0x03, 0, 0, 0),
         [] { return int{Ch0().volume}; },
         {40, 40, 25, 25, 10, 10, 5, 5}},
        {"envelope down ends when the volume goes below 0, even above a negative target",
         {TfmxCommand(0x0E, 0, 30), TfmxCommand(0x0F, 20, 0x0190), TfmxCommand(0x07, 0, 0)},
         TfmxWord(0x03, 0, 0, 0),
         [] { return int{Ch0().volume}; },
         {30, 30, 10, 10, 0x90, 0x90}},
        {"envelope of speed 0 does nothing",
         {TfmxCommand(0x0E, 0, 40), TfmxCommand(0x0F, 15, 0x0005), TfmxCommand(0x07, 0, 0)},
         TfmxWord(0x03, 0, 0, 0),
         [] { return int{Ch0().volume}; },
         {40, 40, 40, 40}},
        {"vibrato swings the period around the note",
         {TfmxCommand(0x17, 0, 2048), TfmxCommand(0x0C, 4, 16), TfmxCommand(0x07, 0, 0)},
         TfmxWord(0x03, 0, 0, 0),
         [] { return int{Ch0().outPeriod}; },
         // the count starts at half the speed, so the first swing is half as wide
         {2048, 2064, 2080, 2064, 2048, 2032, 2016, 2032, 2048, 2064}},
        {"portamento with rate 32, speed 2",
         {TfmxCommand(0x17, 0, 400), TfmxCommand(0x0B, 2, 32), TfmxCommand(0x17, 0, 600),
          TfmxCommand(0x07, 0, 0)},
         TfmxWord(0x03, 0, 0, 0),
         [] { return int{Ch0().outPeriod}; },
         {400, 450, 450, 506, 506, 569, 569, 600, 600}},
        {"portamento down",
         {TfmxCommand(0x17, 0, 600), TfmxCommand(0x0B, 1, 64), TfmxCommand(0x17, 0, 300),
          TfmxCommand(0x07, 0, 0)},
         TfmxWord(0x03, 0, 0, 0),
         [] { return int{Ch0().outPeriod}; },
         {600, 450, 337, 300}},
        {"portamento between very long periods ends in one step, kept to 11 bits",
         {TfmxCommand(0x17, 0, 60000), TfmxCommand(0x0B, 1, 0xFFFF), TfmxCommand(0x17, 0, 65000),
          TfmxCommand(0x07, 0, 0)},
         TfmxWord(0x03, 0, 0, 0),
         [] { return int{Ch0().outPeriod}; },
         {60000, 65000 & 0x7FF}},
        {"negative effects byte keeps effects off",
         {TfmxCommand(0x0E, 0, 0), TfmxCommand(0x0F, 10, 0x0030), TfmxCommand(0x01, 0xFF, 0),
          TfmxCommand(0x07, 0, 0)},
         TfmxWord(0x03, 0, 0, 0),
         [] { return int{Ch0().volume}; },
         {0, 0, 0, 0}},
    };
    for (Case& c : cases) {
        ASSERT_TRUE(Load(QuietSong({c.macro})));
        TfmxStartSong(0);
        TfmxPlayNote(c.note);
        std::vector<int> got;
        for (std::size_t i = 0; i < c.expected.size(); i++) {
            Tick();
            got.push_back(c.value());
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

// A note word from BF on is a portamento note: it slides from the current period to its note's
// at speed b1 and rate b3 and starts no macro; below BF it starts macro b1.
TEST(TfmxNote, NoteBytesFromBFOnArePortamentoNotes) {
    struct Case {
        uint8_t b0;
        int note;
        int period;
        bool macroStarted;
    } cases[] = {
        {0xBE, 0xBE, 300, true},
        {0xBF, 0x3F, 180, false}, // the last entry of the period table
        {0xC5, 0x05, 1281, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Load(QuietSong({STOP_MACRO})));
        TfmxStartSong(0);
        Tfmx.channels[1].period = 300;
        TfmxPlayNote(TfmxWord(c.b0, 0, 0x01, 20));
        const TfmxChannel& ch = Tfmx.channels[1];
        SCOPED_TRACE(c.b0);
        EXPECT_EQ(ch.note, c.note);
        EXPECT_EQ(ch.period, c.period);
        EXPECT_EQ(ch.running == 0xFF, c.macroStarted);
        EXPECT_EQ(ch.portamentoRate, c.macroStarted ? 0 : 20);
        EXPECT_EQ(ch.portamentoPeriod, c.macroStarted ? 0 : 300) << "the slide starts from 300";
    }
}

TEST(TfmxLock, DropsNotesUntilTheCountHasRunOut) {
    ASSERT_TRUE(Load(QuietSong({STOP_MACRO})));
    TfmxStartSong(0);
    TfmxPlayNote(TfmxWord(0xFC, 1, 0x02, 2)); // lock channel 2 for count 2
    TfmxPlayNote(TfmxWord(0x05, 0, 0x02, 0));
    EXPECT_EQ(Tfmx.channels[2].running, 0) << "dropped";
    // Ticks without a song do not count.
    Tfmx.songPlaying = 0;
    Tick();
    Tfmx.songPlaying = 1;
    std::vector<int> flags;
    for (int tick = 1; tick <= 5; tick++) {
        Tick();
        flags.push_back(Tfmx.channels[2].lockFlag);
    }
    // The count runs 2, 1, 0, -1; the flag clears in the fourth (n + 2) tick.
    EXPECT_EQ(flags, (std::vector<int>{1, 1, 1, 0, 0}));
    TfmxPlayNote(TfmxWord(0x05, 0, 0x02, 0));
    EXPECT_EQ(Tfmx.channels[2].running, 0xFF);
}

TEST(TfmxFade, MovesTheMasterVolumeFourStepsPerTickAtSpeedOne) {
    struct Case {
        int speed, target, ticks, volume;
    } cases[] = {
        {0, 20, 0, 20}, {1, 0, 1, 60}, {1, 0, 16, 0}, {4, 32, 8, 56}, {2, 0x40, 3, 0x40},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Load(QuietSong({{TfmxCommand(0x0E, 0, 64), TfmxCommand(0x07, 0, 0)}})));
        TfmxStartSong(0);
        TfmxPlayNote(TfmxWord(0x03, 0, 0, 0));
        TfmxSetFade(c.speed, c.target);
        for (int i = 0; i < c.ticks; i++) {
            Tick();
        }
        EXPECT_EQ(Tfmx.masterVolume, c.volume) << c.speed << " " << c.target;
    }
    // The fade moves in every channel's step, so channel 0 sees the first of the four moves.
    ASSERT_TRUE(Load(QuietSong({{TfmxCommand(0x0E, 0, 64), TfmxCommand(0x07, 0, 0)}})));
    TfmxStartSong(0);
    TfmxPlayNote(TfmxWord(0x03, 0, 0, 0));
    TfmxSetFade(1, 0);
    Tick();
    EXPECT_EQ(V0().volume, 63);
    EXPECT_EQ(Tfmx.masterVolume, 60);
    // A fade to silence leaves the song running, and a running fade blocks the song's own.
    EXPECT_TRUE(TfmxSongPlaying());
}

TEST(TfmxFade, HalfMasterVolumeHalvesTheVoice) {
    ASSERT_TRUE(Load(QuietSong({{TfmxCommand(0x0E, 0, 100), TfmxCommand(0x07, 0, 0)},
                                {TfmxCommand(0x0E, 0, 64), TfmxCommand(0x07, 0, 0)}})));
    TfmxStartSong(0);
    TfmxSetFade(0, 32);
    TfmxPlayNote(TfmxWord(0x03, 0, 0x00, 0));
    TfmxPlayNote(TfmxWord(0x03, 1, 0x01, 0));
    Tick();
    EXPECT_EQ(Tfmx.voices[0].volume, (100 * 32) >> 6);
    EXPECT_EQ(Tfmx.voices[1].volume, 32);
    TfmxSetFade(0, 64);
    Tick();
    EXPECT_EQ(Tfmx.voices[0].volume, 100) << "stored as set; heard as 64";
}

TEST(TfmxSong, StartAndStop) {
    ASSERT_TRUE(Load(NumberedPatterns({TfmxPatternStep({{1, 0}})}, 0, 0)));
    TfmxStartSong(0x80); // no sequencer: effects only
    EXPECT_TRUE(TfmxSongPlaying());
    EXPECT_TRUE(NotesOfChannel0(4).empty());
    TfmxStartSong(0);
    Tfmx.voices[1].dmaOn = 1;
    Tfmx.voices[1].volume = 50;
    EXPECT_EQ(NotesOfChannel0(1), (std::vector<int>{1}));
    TfmxStartSong(-1);
    EXPECT_FALSE(TfmxSongPlaying());
    EXPECT_EQ(Tfmx.voices[1].dmaOn, 0);
    EXPECT_EQ(Tfmx.voices[1].volume, 0);
    EXPECT_TRUE(NotesOfChannel0(4).empty());
}

// Paula: sets voice 0 directly and reads what it plays.
void StartVoice(uint32_t start, uint16_t lengthWords, uint16_t period, uint16_t volume) {
    PaulaVoice& v = Tfmx.voices[0];
    v.start = start;
    v.lengthWords = lengthWords;
    v.period = period;
    v.volume = volume;
    v.dmaOn = 1;
    v.playStart = start;
    v.playLength = lengthWords ? lengthWords * 2u : 131072u;
    v.position = 0;
    v.fraction = 0;
}

TEST(TfmxPaula, StepsThroughTheSampleAtThePeriodsRate) {
    struct Case {
        uint16_t period;
        uint16_t effective;
    } cases[] = {{428, 428}, {113, 113}, {50, 113}, {1000, 1000}};
    for (const Case& c : cases) {
        ASSERT_TRUE(Load(QuietSong({STOP_MACRO}), 1 << 17));
        StartVoice(0, 0, c.period, 64);
        const int frames = 44100;
        for (int i = 0; i < frames; i++) {
            TfmxRender();
        }
        double expected = 3546895.0 / (c.effective * 44100.0) * frames;
        EXPECT_NEAR(Tfmx.voices[0].position, expected, 1.0) << c.period;
    }
}

TEST(TfmxPaula, LoopsTakeTheNewStartAndLengthAtTheEndOfThePass) {
    ASSERT_TRUE(Load(QuietSong({STOP_MACRO}), 4096));
    StartVoice(100, 8, 113, 64); // 16 bytes from 100
    Tfmx.voices[0].start = 2000;
    Tfmx.voices[0].lengthWords = 2;
    std::vector<uint32_t> starts;
    for (int i = 0; i < 60; i++) {
        TfmxRender();
        starts.push_back(Tfmx.voices[0].playStart);
    }
    // 16 bytes take 16 / 0.7117 = 22.5 frames.
    EXPECT_EQ(starts[20], 100u);
    EXPECT_EQ(starts[25], 2000u);
    EXPECT_EQ(Tfmx.voices[0].playLength, 4u);
}

// A pass ends after its last byte, never on the byte past it, and a length of 0 words is 65,536
// words, for the pass in progress and the passes after it.
TEST(TfmxPaula, PassesEndAfterTheirLastByte) {
    struct Case {
        uint16_t lengthWords;
        uint32_t bytes;
    } cases[] = {{8, 16}, {1, 2}, {0, 131072}};
    for (const Case& c : cases) {
        ASSERT_TRUE(Load(QuietSong({STOP_MACRO}), 1 << 18));
        StartVoice(0, c.lengthWords, 113, 64); // less than a byte a frame: every position shows
        const uint32_t first = c.bytes > 3 ? c.bytes - 3 : 0;
        Tfmx.voices[0].position = first;
        std::vector<uint32_t> seen = {first};
        for (int i = 0; i < 100 && seen.size() < 8; i++) {
            TfmxRender();
            if (Tfmx.voices[0].position != seen.back()) {
                seen.push_back(Tfmx.voices[0].position);
            }
        }
        std::vector<uint32_t> expected;
        for (uint32_t k = 0; k < 8; k++) {
            expected.push_back((first + k) % c.bytes);
        }
        EXPECT_EQ(seen, expected) << c.lengthWords << " words";
    }
}

TEST(TfmxPaula, ReadsNothingBeyondTheBankAndSilentWhenOffOrPeriodZero) {
    struct Case {
        const char* name;
        uint32_t start;
        uint16_t period;
        int dmaOn;
        bool heard;
    } cases[] = {
        {"inside", 0x100, 400, 1, true},
        {"beyond the bank", 0xFFFFFF00, 400, 1, false},
        {"just past the bank", 4096, 400, 1, false},
        {"period 0", 0x100, 0, 1, false},
        {"voice off", 0x100, 400, 0, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Load(QuietSong({STOP_MACRO}), 4096));
        // A loud byte right after the bank: a read one past its end would be heard.
        std::vector<uint8_t> fenced(Tfmx.samples, Tfmx.samples + 4096);
        fenced.push_back(0x7F);
        BorrowedBytes borrowed(Tfmx.samples, fenced);
        StartVoice(c.start, 100, c.period, 64);
        Tfmx.voices[0].dmaOn = c.dmaOn;
        int energy = 0;
        for (int i = 0; i < 200; i++) {
            TfmxFrame f = TfmxRender();
            energy += f.left != 0 || f.right != 0;
        }
        EXPECT_EQ(energy > 0, c.heard) << c.name;
    }
}

TEST(TfmxMix, VoicesLeanToTheirSidesThroughTheFilter) {
    struct Case {
        int voice;
        int left, right; // first frame, then the settled frame
        int settledLeft, settledRight;
    } cases[] = {
        // sample byte at 0x100 is (0x100*7)&0x7F = 0; use 0x101: 7. 7*64 = 448.
        {0, int(448 * 0.8f * 0.5f * 1.6f), int(448 * 0.2f * 0.5f * 1.6f), 573, 143},
        {1, int(448 * 0.2f * 0.5f * 1.6f), int(448 * 0.8f * 0.5f * 1.6f), 143, 573},
        {2, 143, 573, 143, 573},
        {3, 573, 143, 573, 143},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Load(QuietSong({STOP_MACRO}), 4096));
        PaulaVoice& v = Tfmx.voices[c.voice];
        v.start = v.playStart = 0x101;
        v.lengthWords = 0;
        v.playLength = 1;
        v.period = 0xFFFF; // stays on one byte for many frames
        v.volume = 64;
        v.dmaOn = 1;
        // a one-byte pass keeps reloading the same start
        v.lengthWords = 0;
        TfmxFrame first = TfmxRender();
        TfmxFrame settled{};
        for (int i = 0; i < 30; i++) {
            settled = TfmxRender();
        }
        if (c.voice < 2) {
            EXPECT_EQ(first.left, c.left) << c.voice;
            EXPECT_EQ(first.right, c.right) << c.voice;
        }
        EXPECT_NEAR(settled.left, c.settledLeft, 1) << c.voice;
        EXPECT_NEAR(settled.right, c.settledRight, 1) << c.voice;
    }
}

TEST(TfmxRobustness, EndlessLoopsInTheDataStopAtTheirBounds) {
    TfmxModuleDesc desc;
    desc.songs = {{0, 0, 0}};
    // Track 0 jumps to itself forever; track 1 calls itself; the track-step table loops back
    // without a pattern step; a macro jumps to itself.
    desc.steps = {TfmxPatternStep({{0, 0}, {1, 0}, {2, 0}})};
    desc.patterns = {{TfmxWord(0xF2, 0, 0, 0)},
                     {TfmxWord(0xF8, 1, 0, 0)},
                     {TfmxWord(0x81, 0, 0, 0), TfmxWord(0xF0, 0, 0, 0)}};
    desc.macros = {{TfmxCommand(0x06, 0, 0)}, {TfmxCommand(0x05, 0, 0)}};
    ASSERT_TRUE(Load(desc));
    TfmxStartSong(0);
    TfmxPlayNote(TfmxWord(0x01, 1, 0x01, 0));
    for (int i = 0; i < 20; i++) {
        Tick();
    }
    EXPECT_TRUE(TfmxSongPlaying());

    TfmxModuleDesc loops;
    loops.songs = {{0, 1, 0}};
    loops.steps = {TfmxCommandStep(1, 1, 0), TfmxCommandStep(1, 0, 0)};
    ASSERT_TRUE(Load(loops));
    TfmxStartSong(0); // the track-step reader gives up after its bound
    Tick();
    EXPECT_TRUE(TfmxSongPlaying());

    // Table offsets far beyond the module read as zeros.
    std::vector<uint8_t> mdat = BuildTfmxModule(desc);
    for (std::size_t at : {0x1D0, 0x1D4, 0x1D8}) {
        mdat[at] = 0x7F;
    }
    std::vector<uint8_t> smpl = BuildTfmxSamples(8);
    ASSERT_EQ(TfmxLoad(mdat.data(), static_cast<uint32_t>(mdat.size()), smpl.data(), 8), 1);
    TfmxStartSong(3);
    for (const TfmxTrack& track : Tfmx.tracks) {
        EXPECT_EQ(track.state, 0) << "a track step of zeros: pattern 0 on every track";
        EXPECT_EQ(track.patternAddress, 0) << "pattern 0's offset read as 0";
    }
    Tfmx.channels[1].macroAddress = 1234;
    TfmxPlayNote(0x01FF0100);
    EXPECT_EQ(Tfmx.channels[1].macroAddress, 0u) << "macro 0xFF's offset read as 0";
    for (int i = 0; i < 10; i++) {
        Tick();
    }
}

// Each bound cuts the work off at its count, and the next tick or step goes on from there.
TEST(TfmxRobustness, LoopsStopExactlyAtTheirBounds) {
    // 4,100 tempo steps in a row: one read examines 4,096 track steps.
    TfmxModuleDesc tempos;
    tempos.songs = {{0, 4099, 0}};
    for (uint16_t i = 0; i < 4100; i++) {
        tempos.steps.push_back(TfmxCommandStep(2, i, 0));
    }
    ASSERT_TRUE(Load(tempos));
    TfmxStartSong(0);
    EXPECT_EQ(Tfmx.currentStep, 4096);
    EXPECT_EQ(Tfmx.tempo, 4095);

    // 1,030 words that each lengthen the sample, then a stop: 1,024 words in a tick.
    std::vector<uint32_t> longMacro(1030, TfmxCommand(0x12, 0, 1));
    longMacro.push_back(TfmxCommand(0x07, 0, 0));
    ASSERT_TRUE(Load(QuietSong({longMacro})));
    TfmxStartSong(0);
    TfmxPlayNote(TfmxWord(0x03, 0, 0, 0));
    Tick();
    EXPECT_EQ(Tfmx.channels[0].sampleLength, 1024);
    EXPECT_EQ(Tfmx.channels[0].running, 0xFF);
    Tick();
    EXPECT_EQ(Tfmx.channels[0].sampleLength, 1030);
    EXPECT_EQ(Tfmx.channels[0].running, 0);

    // Patterns that end at once: a sequencer step makes 64 passes, each to the next track step.
    TfmxModuleDesc passes;
    passes.songs = {{0, 599, 0}};
    passes.steps.assign(600, TfmxPatternStep({{0, 0}}));
    passes.patterns = {{TfmxWord(0xF0, 0, 0, 0)}};
    passes.macros = {STOP_MACRO};
    ASSERT_TRUE(Load(passes));
    TfmxStartSong(0);
    Tick();
    EXPECT_EQ(Tfmx.currentStep, 64);
    Tick();
    EXPECT_EQ(Tfmx.currentStep, 128);
}

// A module cut off in the middle of its last word: the missing byte reads as 0, whatever
// follows the module in memory.
TEST(TfmxRobustness, ModuleEndingInsideAWordReadsZeroPastItsEnd) {
    std::vector<uint8_t> mdat = BuildTfmxModule(QuietSong({{TfmxCommand(0x0E, 0, 0x30)}}));
    std::vector<uint8_t> smpl = BuildTfmxSamples(64);
    // The volume byte is the module's last: load all but it, and leave it in memory after it.
    ASSERT_EQ(TfmxLoad(mdat.data(), static_cast<uint32_t>(mdat.size() - 1), smpl.data(), 64), 1);
    BorrowedBytes borrowed(Tfmx.module, mdat);
    TfmxStartSong(0);
    TfmxPlayNote(TfmxWord(0x03, 0, 0, 0));
    Tick();
    EXPECT_EQ(Tfmx.channels[0].volume, 0);
}

// A sequencer step reads at most 1,024 pattern words and track steps over all its tracks. A
// track cut off goes on from the same word at the next step, and the tracks after it read
// nothing in that step.
TEST(TfmxRobustness, SequencerStepStopsAtItsBudget) {
    struct Case {
        const char* name;
        int notes; // in track 0's pattern, before a wait of 0 and a jump back to its start
        int track0Step;
        bool channel2Played;
    } cases[] = {
        {"1,001 words leave room for track 2", 1000, 1001, true},
        {"cut off at 1,024 words", 4000, 1024, false},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> pattern(c.notes, TfmxWord(0x01, 0, 0x00, 0));
        pattern.push_back(TfmxWord(0xF3, 0, 0, 0));
        pattern.push_back(TfmxWord(0xF2, 0, 0, 0));
        TfmxModuleDesc desc;
        desc.songs = {{0, 0, 0}};
        desc.steps = {TfmxPatternStep({{0, 0}, {0xFF, 0}, {1, 0}})};
        desc.patterns = {pattern, {TfmxWord(0x85, 0, 0x02, 0), TfmxWord(0xF4, 0, 0, 0)}};
        desc.macros = {STOP_MACRO};
        ASSERT_TRUE(Load(desc));
        TfmxStartSong(0);
        std::vector<NoteSeen> seen = TraceNotes(1);
        EXPECT_EQ(Tfmx.tracks[0].step, c.track0Step) << c.name;
        bool played = false;
        for (const NoteSeen& n : seen) {
            played = played || (n.channel == 2 && n.note == 5);
        }
        EXPECT_EQ(played, c.channel2Played) << c.name;
        Tick();
        EXPECT_EQ(Tfmx.tracks[0].step, c.channel2Played ? 1001 : 2048) << c.name << ", next step";
    }
}

TEST(TfmxDemo, FourVoicesPlay) {
    ASSERT_TRUE(Load(TfmxDemoModule(), 8192));
    TfmxStartSong(0);
    // The first tick hands the notes to the channels, the second runs their macros, which switch
    // the voices on; from then on every voice plays its melody to the end of the second, silent
    // only for the tick in which each later note's macro starts: 45 of the 50 ticks.
    const int framesPerTick = 44100 / 50;
    int playing[4] = {};
    int heardLeft = 0, heardRight = 0;
    for (int i = 0; i < 44100; i++) {
        TfmxFrame f = TfmxRender();
        heardLeft += f.left != 0;
        heardRight += f.right != 0;
        for (int v = 0; v < 4; v++) {
            const PaulaVoice& voice = Tfmx.voices[v];
            playing[v] += voice.dmaOn && voice.volume > 0 && voice.period > 0;
        }
    }
    for (int v = 0; v < 4; v++) {
        EXPECT_GE(playing[v], 40 * framesPerTick) << "voice " << v;
    }
    EXPECT_GT(heardLeft, 20000);
    EXPECT_GT(heardRight, 20000);
}

} // namespace
