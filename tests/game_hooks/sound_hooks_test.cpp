// The sound-driver hooks: a guest laid out at the game's addresses calls the driver's entry
// points and the hooked routines; the "snd:" lines, the song the hooks remember and the TFMX
// player's state are checked after each of its steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "amiga/adf.h"
#include "amiga/tfmx.h"
#include "cpu/cpu.h"
#include "cpu/run_loop.h"
#include "game_hooks/sound_hooks.h"
#include "sound/audio_mixer.h"
#include "tests/support/adf_builder.h"
#include "tests/support/test_host.h"
#include "tests/support/tfmx_builder.h"
#include "translated/hooks.h"

namespace {

constexpr uint32_t GAME_DATA_LINEAR = static_cast<uint32_t>(GAME_DATA_SEGMENT) * 16;

// The demo module with songs 0 to 7, each the demo's song with a tempo of its own, so that the
// player's state tells which one runs.
TfmxModuleDesc EightSongModule() {
    TfmxModuleDesc desc = TfmxDemoModule();
    TfmxSongDesc song = desc.songs[0];
    desc.songs.clear();
    for (uint16_t s = 0; s < 8; s++) {
        song.tempo = static_cast<uint16_t>(2 + s);
        desc.songs.push_back(song);
    }
    return desc;
}

// Loads the Amiga music from a disk image made by the fixture builder.
void LoadMusicDisk() {
    AdfImageDesc disk;
    disk.entries = {{"mdat.ZUB!-All_Sounds.o", BuildTfmxModule(EightSongModule())},
                    {"smpl.ZUB!-All_Sounds", BuildTfmxSamples(8192)}};
    std::vector<uint8_t> image = BuildAdf(disk).bytes;
    ASSERT_EQ(AdfLoadMusic(image.data(), image.size()), 1);
}

uint16_t GameWord(uint16_t offset) {
    return static_cast<uint16_t>(GuestMemory[GAME_DATA_LINEAR + offset] |
                                 GuestMemory[GAME_DATA_LINEAR + offset + 1] << 8);
}

void SetGameWord(uint16_t offset, uint16_t value) {
    GuestMemory[GAME_DATA_LINEAR + offset] = static_cast<uint8_t>(value);
    GuestMemory[GAME_DATA_LINEAR + offset + 1] = static_cast<uint8_t>(value >> 8);
}

class SoundHooksTest : public testing::Test {
public:
    std::string folder;

    void SetUp() override {
        folder = TestTempFolder("sound-hooks");
        TestHostReset(folder, folder);
        setenv("ZUB_SNDLOG", "1", 1);
        SoundHooks = SoundHookState{};
    }
    void TearDown() override {
        unsetenv("ZUB_SNDLOG");
        TestRemoveFolder(folder);
    }

    void Start() { ASSERT_EQ(TestStartGuest("GAMEHOOKS.EXE"), ""); }

    // Runs the guest to its next HLT and returns what it wrote to the standard error stream.
    std::string RunStep() {
        testing::internal::CaptureStderr();
        Cpu.halted = 0;
        for (int i = 0; i < 100 && !Cpu.halted && !Cpu.stopRequested; i++) {
            RunUntil(Cpu, Cpu.cycles + 100000);
        }
        std::string log = TestWithoutBlockNotice(testing::internal::GetCapturedStderr());
        EXPECT_TRUE(Cpu.halted || Cpu.stopRequested) << "the guest did not reach its next step";
        return log;
    }

    // Renders seconds of the player's output; returns the largest sample.
    static int RenderPeak(double seconds) {
        int peak = 0;
        for (int i = 0; i < static_cast<int>(seconds * AUDIO_FRAMES_PER_SECOND); i++) {
            TfmxFrame f = TfmxRender();
            peak = std::max({peak, std::abs(f.left), std::abs(f.right)});
        }
        return peak;
    }
};

// A song call made before any disk image was loaded, then the disk: runs in a process in which
// no music has been loaded (see below).
void RememberedSongScenario(SoundHooksTest& test) {
    ASSERT_FALSE(AmigaMusicLoaded());
    test.Start();
    EXPECT_EQ(test.RunStep(),
              "snd: frame 0 song from 0110:0105 args 0007 3554 0009 000a level 70\n");
    EXPECT_EQ(SoundHooks.currentSong, 4);
    EXPECT_EQ(SoundHooks.restartFadeSpeed, 8);
    EXPECT_EQ(SoundHooks.restartFadeTarget, 32);

    LoadMusicDisk();
    ASSERT_FALSE(TfmxSongPlaying());
    ResumeAmigaSong();
    EXPECT_TRUE(TfmxSongPlaying());
    EXPECT_EQ(Tfmx.currentSong, 4);
    EXPECT_EQ(Tfmx.fadeTarget, 32);
    EXPECT_EQ(Tfmx.fadeSpeed, 8);
    EXPECT_EQ(Tfmx.fadeDirection, -1);
    // Playing already: a second resume starts nothing over.
    Tfmx.currentStep = 1;
    ResumeAmigaSong();
    EXPECT_EQ(Tfmx.currentStep, 1);

    // After a "stop" there is nothing to resume.
    EXPECT_EQ(test.RunStep(),
              "snd: frame 0 stop from 0110:0125 args 0001 0002 0003 0004 level 70\n");
    EXPECT_EQ(SoundHooks.currentSong, -1);
    TfmxStopAll();
    ResumeAmigaSong();
    EXPECT_FALSE(TfmxSongPlaying());
}

// Music once loaded stays loaded for the process, so the scenario runs in a fresh copy of this
// program, which the death-test machinery starts.
TEST_F(SoundHooksTest, SongCallsWithoutADiskAreRememberedForTheDiskLoadedLater) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            RememberedSongScenario(*this);
            const bool failed = HasFailure();
            std::fputs(failed ? "scenario failed\n" : "scenario passed\n", stderr);
            TearDown();
            std::exit(failed ? 1 : 0);
        },
        testing::ExitedWithCode(0), "scenario passed");
}

TEST_F(SoundHooksTest, DriverCallsStartStopAndFadeTheAmigaSongs) {
    LoadMusicDisk();
    Start();

    EXPECT_EQ(RunStep(), "snd: frame 0 song from 0110:0105 args 0007 3554 0009 000a level 70\n");
    // Level 70 lies beyond the table: song 4, fading from full volume towards 32.
    EXPECT_EQ(SoundHooks.currentSong, 4);
    EXPECT_TRUE(TfmxSongPlaying());
    EXPECT_EQ(Tfmx.currentSong, 4);
    EXPECT_EQ(Tfmx.tempo, 6);
    EXPECT_EQ(Tfmx.masterVolume, 64);
    EXPECT_EQ(Tfmx.fadeTarget, 32);
    EXPECT_EQ(Tfmx.fadeSpeed, 8);
    const int fullPeak = RenderPeak(2.0);
    EXPECT_EQ(Tfmx.masterVolume, 32);
    EXPECT_GT(fullPeak, 0);

    // "stop" keeps the song running and fades it to silence.
    EXPECT_EQ(RunStep(), "snd: frame 0 stop from 0110:0125 args 0001 0002 0003 0004 level 70\n");
    EXPECT_EQ(SoundHooks.currentSong, -1);
    EXPECT_TRUE(TfmxSongPlaying());
    EXPECT_EQ(Tfmx.fadeTarget, 0);
    EXPECT_EQ(Tfmx.fadeSpeed, 8);
    RenderPeak(2.0);
    EXPECT_EQ(Tfmx.masterVolume, 0);
    EXPECT_TRUE(TfmxSongPlaying());
    EXPECT_LT(RenderPeak(0.5), fullPeak / 20);

    // A fixed song comes in at full volume at once.
    EXPECT_EQ(RunStep(), "snd: frame 0 song2 from 0110:0145 args 0007 337b 0009 000a level 3\n");
    EXPECT_EQ(SoundHooks.currentSong, 2);
    EXPECT_EQ(Tfmx.currentSong, 2);
    EXPECT_EQ(Tfmx.masterVolume, 64);
    EXPECT_EQ(Tfmx.fadeActive, 0);
    EXPECT_GT(RenderPeak(0.5), 0);

    // "init" and "done" stop the player at once.
    EXPECT_EQ(RunStep(), "snd: frame 0 init from 0110:0165 args 1111 2222 3333 4444 level 3\n");
    EXPECT_EQ(SoundHooks.currentSong, -1);
    EXPECT_FALSE(TfmxSongPlaying());
    RenderPeak(0.05); // the output filter's last breath
    EXPECT_EQ(RenderPeak(0.1), 0);
    EXPECT_EQ(RunStep(), "snd: frame 0 song from 0110:0185 args 0000 3747 ffff 8000 level 3\n");
    EXPECT_EQ(Tfmx.currentSong, 0);
    EXPECT_TRUE(TfmxSongPlaying());
    EXPECT_EQ(RunStep(), "snd: frame 0 done from 0110:01a5 args 0005 0006 0007 0008 level 3\n");
    EXPECT_EQ(SoundHooks.currentSong, -1);
    EXPECT_FALSE(TfmxSongPlaying());

    // An identifier of no song is logged and changes nothing.
    EXPECT_EQ(RunStep(), "snd: frame 0 song from 0110:01c5 args 0007 1234 0009 000a level 3\n");
    EXPECT_EQ(SoundHooks.currentSong, -1);
    EXPECT_FALSE(TfmxSongPlaying());
}

TEST_F(SoundHooksTest, EffectHooksTestTheirConditionsAndReachChannelThree) {
    LoadMusicDisk();
    Start();
    for (int step = 1; step <= 7; step++) {
        RunStep();
    }
    Tfmx.channels[3] = TfmxChannel{};
    // Hook 29: SI = 2586h with the table word FFFFh plays nothing, 2586h with 0 and 13F6h play,
    // 2587h does not.
    EXPECT_EQ(RunStep(), "snd: frame 0 effect 14023300\nsnd: frame 0 effect 14023300\n");
    EXPECT_EQ(Tfmx.channels[3].note, 0x14);
    EXPECT_EQ(Tfmx.channels[3].volumeNibble, 3);
    EXPECT_EQ(Tfmx.channels[3].running, 0xFF);

    // The counted effect: not above the gate word's limit; then the 1st, 8th and 16th call.
    EXPECT_EQ(RunStep(), "snd: frame 0 effect 14031300\nsnd: frame 0 effect 14031300\n"
                         "snd: frame 0 effect 14031300\n");
    EXPECT_EQ(SoundHooks.effectCountdown, 8);
    EXPECT_EQ(Tfmx.channels[3].volumeNibble, 1);

    // The keyboard correction: a released left Shift becomes the stand-in key, in AL and in the
    // game's key byte, AH kept; the A key passes as it is.
    EXPECT_EQ(RunStep(), "");
    EXPECT_EQ(GameWord(0x2700), 0x1239);
    EXPECT_EQ(GameWord(0x2702), 0x341E);
    EXPECT_EQ(GuestMemory[GAME_DATA_LINEAR + 0x2643], 0x39);
}

TEST_F(SoundHooksTest, EveryHookAtItsAddress) {
    Start();
    ASSERT_EQ(Hooks.count, SOUND_HOOK_COUNT);
    struct Case {
        uint16_t cs, ip;
        uint16_t ax, bx, si;
        uint16_t tableOffset, tableWord; // the game word at 5D19:(BX + tableOffset)
        const char* log;
    } cases[] = {
        {0x024B, 0x252B, 0, 0, 0, 0, 0, "effect 14003300"},
        {0x024B, 0x28EE, 0, 0, 0, 0, 0, "effect 14003300"},
        {0x024B, 0x2A53, 0, 0, 0, 0, 0, "effect 14003300"},
        {0x024B, 0x2B0C, 0, 0, 0, 0, 0, "effect 14003300"},
        {0x024B, 0x23B0, 0, 0, 0, 0, 0, "effect 14013300"},
        {0x024B, 0x1D91, 0, 0, 0, 0, 0, "effect 14023300"},
        {0x024B, 0x2830, 0, 0, 0, 0, 0, "effect 14033300"},
        {0x024B, 0x144C, 0, 0, 0, 0, 0, "effect 14043300"},
        {0x024B, 0x40D5, 0, 0, 0, 0, 0, "effect 14043300"},
        {0x024B, 0x2520, 0, 0, 0, 0, 0, "effect 14043300"},
        {0x024B, 0x24E7, 0, 4, 0, 0x2D2F, 2, "effect 14053300"},
        {0x024B, 0x24E7, 0, 4, 0, 0x2D2F, 6, ""},
        {0x024B, 0x277E, 0, 4, 0, 0x2D2F, 6, "effect 14063300"},
        {0x024B, 0x277E, 0, 4, 0, 0x2D2F, 2, ""},
        {0x024B, 0x2667, 0, 0, 0, 0, 0, "effect 14073300"},
        {0x024B, 0x17E6, 0, 6, 0, 0x29AD, 0x7720, "effect 0a083300"},
        {0x024B, 0x17E6, 0, 6, 0, 0x29AD, 0x776A, "effect 0a083300"},
        {0x024B, 0x17E6, 0, 6, 0, 0x29AD, 0x77B4, "effect 07083300"},
        {0x024B, 0x17E6, 0, 6, 0, 0x29AD, 0x77FE, "effect 07083300"},
        {0x024B, 0x17E6, 0, 6, 0, 0x29AD, 0x7848, "effect 14083300"},
        {0x024B, 0x1C48, 0, 0, 0, 0, 0, "effect 14083300"},
        {0x024B, 0x1C81, 0, 0, 0, 0, 0, "effect 14093300"},
        {0x024B, 0x16F6, 0, 8, 0, 0x29AD, 0x776A, "effect 140b3328"},
        {0x024B, 0x16F6, 0, 8, 0, 0x29AD, 0x77FE, "effect 0f0b3300"},
        {0x024B, 0x16F6, 0, 8, 0, 0x29AD, 0x7848, "effect 2a0b3380"},
        {0x024B, 0x16F6, 0, 8, 0, 0x29AD, 0x0000, "effect 1e0b3380"},
        {0x024B, 0x29C5, 0, 2, 0, 0x2D2F, 0, "effect 140c3300"},
        {0x024B, 0x29C5, 0, 2, 0, 0x2D2F, 1, ""},
        {0x024B, 0x2995, 0, 0, 0, 0, 0, "effect 140d3300"},
        {0x024B, 0x14AB, 0, 0, 0, 0, 0, "effect 140e2380"},
        {0x024B, 0x09FF, 0, 0, 0x1B10, 0, 0, "effect 14003300"},
        {0x024B, 0x09FF, 0, 0, 0x1A42, 0, 0, ""},
        {0x024B, 0x0A23, 0, 0, 0x1A42, 0, 0, "effect 14083300"},
        {0x024B, 0x0A23, 0, 0, 0x1B10, 0, 0, ""},
        // The typing click: hook 23 takes the space, hook 24 does not; AH is not looked at.
        {0x024B, 0x0307, 0xFF20, 0, 0, 0, 0, "effect 140a3300"},
        {0x024B, 0x052C, 0xFF20, 0, 0, 0, 0, ""},
        {0x024B, 0x0307, 0x0008, 0, 0, 0, 0, "effect 140a3300"},
        {0x024B, 0x052C, 0x000D, 0, 0, 0, 0, "effect 140a3300"},
        {0x024B, 0x0307, 0x0030, 0, 0, 0, 0, "effect 140a3300"},
        {0x024B, 0x052C, 0x0039, 0, 0, 0, 0, "effect 140a3300"},
        {0x024B, 0x0307, 0x0041, 0, 0, 0, 0, "effect 140a3300"},
        {0x024B, 0x052C, 0x005A, 0, 0, 0, 0, "effect 140a3300"},
        {0x024B, 0x0307, 0x0061, 0, 0, 0, 0, "effect 140a3300"},
        {0x024B, 0x052C, 0x007A, 0, 0, 0, 0, "effect 140a3300"},
        {0x024B, 0x0307, 0x002F, 0, 0, 0, 0, ""},
        {0x024B, 0x0307, 0x003A, 0, 0, 0, 0, ""},
        {0x024B, 0x052C, 0x0040, 0, 0, 0, 0, ""},
        {0x024B, 0x0307, 0x005B, 0, 0, 0, 0, ""},
        {0x024B, 0x052C, 0x0060, 0, 0, 0, 0, ""},
        {0x024B, 0x0307, 0x007B, 0, 0, 0, 0, ""},
        {0x024B, 0x0307, 0x0009, 0, 0, 0, 0, ""},
        // The right address in another segment is not the hook.
        {0x0774, 0x252B, 0, 0, 0, 0, 0, ""},
        {0x024B, 0x252C, 0, 0, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.cs << ":" << c.ip << " AX " << c.ax
                                        << " word " << c.tableWord);
        Cpu.CS = c.cs;
        Cpu.IP = c.ip;
        Cpu.AX = c.ax;
        Cpu.BX = c.bx;
        Cpu.SI = c.si;
        if (c.tableOffset != 0) {
            SetGameWord(static_cast<uint16_t>(c.bx + c.tableOffset), c.tableWord);
        }
        testing::internal::CaptureStderr();
        RunHooks(Cpu);
        std::string expected = *c.log ? std::string("snd: frame 0 ") + c.log + "\n" : "";
        EXPECT_EQ(TestWithoutBlockNotice(testing::internal::GetCapturedStderr()), expected);
        EXPECT_EQ(Cpu.CS, c.cs);
        EXPECT_EQ(Cpu.IP, c.ip);
    }
}

TEST_F(SoundHooksTest, KeyboardCorrectionTakesOnlyModifiersAndPrefixes) {
    Start();
    for (int k = 0; k < 256; k++) {
        const int code = k & 0x7F;
        const bool corrected =
            k == 0xE0 || k == 0xE1 || code == 0x1D || code == 0x2A || code == 0x36 || code == 0x38;
        GuestMemory[GAME_DATA_LINEAR + 0x2643] = 0x00;
        GuestMemory[GAME_DATA_LINEAR + 0x2645] = 0x4B;
        Cpu.CS = 0x024B;
        Cpu.IP = 0x44FE;
        Cpu.AX = static_cast<uint16_t>(0x5A00 | k);
        RunHooks(Cpu);
        EXPECT_EQ(Cpu.AX, corrected ? 0x5A4B : 0x5A00 | k) << std::hex << k;
        EXPECT_EQ(GuestMemory[GAME_DATA_LINEAR + 0x2643], corrected ? 0x4B : 0x00) << k;
    }
}

TEST_F(SoundHooksTest, LevelSongsAndTheCountedEffectCarryOverARestart) {
    const uint8_t levelSongs[] = {4, 5, 5, 5, 5, 4, 6, 6, 6, 6, 6, 5, 6, 6, 4, 5, 4, 6,
                                  4, 6, 5, 5, 4, 4, 5, 4, 4, 6, 5, 4, 6, 5, 4, 6, 4, 4,
                                  4, 4, 6, 5, 5, 4, 5, 6, 6, 5, 4, 5, 4, 5, 6, 4, 6, 4,
                                  4, 6, 5, 5, 4, 6, 4, 4, 6, 5, 6, 5, 4, 6, 5};
    Start();
    for (int level = 0; level < 72; level++) {
        SetGameWord(0x261C, static_cast<uint16_t>(level));
        PlayGameSong(0x3554);
        EXPECT_EQ(SoundHooks.currentSong, level < 69 ? levelSongs[level] : 4) << level;
    }
    SetGameWord(0x261C, 0xFFFF);
    PlayGameSong(0x3554);
    EXPECT_EQ(SoundHooks.currentSong, 4);

    // Three counted calls, a restart, and the countdown goes on where it was.
    SetGameWord(0x2622, 0);
    for (int i = 0; i < 3; i++) {
        Cpu.CS = 0x024B;
        Cpu.IP = 0x40BA;
        RunHooks(Cpu);
    }
    EXPECT_EQ(SoundHooks.effectCountdown, 5);
    Start();
    EXPECT_EQ(SoundHooks.currentSong, 4);
    EXPECT_EQ(SoundHooks.restartFadeSpeed, 8);
    EXPECT_EQ(SoundHooks.effectCountdown, 5);
    EXPECT_EQ(Hooks.count, SOUND_HOOK_COUNT);
}

TEST_F(SoundHooksTest, NoLinesWithoutTheSwitchAndTheMusicSwitch) {
    unsetenv("ZUB_SNDLOG");
    Start();
    testing::internal::CaptureStderr();
    Cpu.CS = 0x024B;
    Cpu.IP = 0x252B;
    RunHooks(Cpu);
    PlayGameSong(0x3389);
    EXPECT_EQ(TestWithoutBlockNotice(testing::internal::GetCapturedStderr()), "");
    EXPECT_EQ(SoundHooks.currentSong, 1);

    for (int flag : {1, 0, 7, 0}) {
        SetMusicSource(flag);
        EXPECT_EQ(MixerMusicSource, flag != 0 ? 1 : 0);
    }
}

} // namespace
