/*
 * Checks that settings are read through one callback and written through another, with in-memory
 * fakes in place of a settings file. The fakes log what they are asked for, so the tests can check
 * key order and written text as well as the resulting fields. ReadSettings fills the global
 * Settings and WriteSettings turns it back into text, so the tests share that global. The fixture
 * resets it before each of its tests, and the last test, which has no fixture, restores it itself.
 */
#include "win32/frame_pacing.h"
#include "win32/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// A profile of raw unsigned values, as the profile functions read them.
std::map<std::u16string, uint32_t> profile;
std::vector<std::u16string> readOrder;
std::vector<std::pair<std::u16string, std::u16string>> written;

// Logs the key before looking it up, so readOrder also holds keys that fell back to the default.
uint32_t ReadFake(const char16_t* key, uint32_t defaultValue) {
    readOrder.push_back(key);
    auto it = profile.find(key);
    return it == profile.end() ? defaultValue : it->second;
}

int WriteFake(const char16_t* key, const char16_t* value) {
    written.emplace_back(key, value);
    return 1;
}

int writesLeft = 0; // a file that takes this many writes, then refuses

// The refused write is logged too, which lets a test count attempts. With writesLeft at 3, the
// first three calls return 1 and later ones 0, as the counter goes on below zero.
int WriteFailing(const char16_t* key, const char16_t* value) {
    written.emplace_back(key, value);
    return writesLeft-- > 0;
}

// Narrows unit by unit, which is right only for ASCII text such as the setting keys.
std::string Ascii(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// Returns the first match, so a test that writes twice must clear the log in between or it sees
// the older value. The fallback text equals no expected value, so a missing key fails the
// comparison.
std::u16string WrittenValue(const std::u16string& key) {
    for (const auto& [k, v] : written) {
        if (k == key) {
            return v;
        }
    }
    return u"(not written)";
}

class SettingsTest : public testing::Test {
protected:
    void SetUp() override {
        profile.clear();
        readOrder.clear();
        written.clear();
        Settings = HostSettings{};
    }
};

TEST_F(SettingsTest, MissingKeysGiveTheDefaults) {
    ReadSettings(ReadFake);
    // Nine keys are read but ten are written: FullScreen is not read here, and its written value
    // comes from the second argument of WriteSettings.
    EXPECT_EQ(readOrder, (std::vector<std::u16string>{u"Scale", u"Crt", u"Mute", u"PauseInactive",
                                                      u"AmigaSound", u"Volume", u"RunAhead",
                                                      u"Resume", u"AutoStateSeconds"}));
    EXPECT_EQ(Settings.scale, 1);
    EXPECT_EQ(Settings.integerScaling, 1);
    EXPECT_EQ(Settings.aspect43, 0);
    EXPECT_EQ(Settings.smoothScaling, 0);
    EXPECT_EQ(Settings.crt, 0);
    EXPECT_EQ(Settings.mute, 0);
    EXPECT_EQ(Settings.pauseInactive, 1);
    EXPECT_EQ(Settings.amigaSound, 0);
    EXPECT_EQ(Settings.volumePercent, 100);
    EXPECT_EQ(Settings.runAhead, RUN_AHEAD_DEFAULT);
    EXPECT_EQ(Settings.resume, RESUME_ASK);
    EXPECT_EQ(Settings.autoStateSeconds, 120);
}

struct ScaleCase {
    uint32_t stored;
    int scale, aspect43, integerScaling, smoothScaling;
};

TEST_F(SettingsTest, ScaleOutsideItsRangeReadsAsIntegerScaling) {
    // The one stored number sets four fields: 0 turns on aspect43, 1 integerScaling, and 2 both
    // aspect43 and smoothScaling. Anything above 2 must give the same row as 1.
    const ScaleCase cases[] = {
        {0, 0, 1, 0, 0}, {1, 1, 0, 1, 0},           {2, 2, 1, 0, 1}, {7, 1, 0, 1, 0},
        {3, 1, 0, 1, 0}, {0xFFFFFFFFu, 1, 0, 1, 0}, // "-1": the range test is unsigned
    };
    for (const ScaleCase& c : cases) {
        profile[u"Scale"] = c.stored;
        ReadSettings(ReadFake);
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(Settings.scale, c.scale);
        EXPECT_EQ(Settings.aspect43, c.aspect43);
        EXPECT_EQ(Settings.integerScaling, c.integerScaling);
        EXPECT_EQ(Settings.smoothScaling, c.smoothScaling);
    }
}

// A damaged file's values are written back as they are in force, not as they were read.
TEST_F(SettingsTest, ValuesAreWrittenBackAsInForce) {
    // Bad values are handled in different ways. Volume 60 and RunAhead 3 go back to their
    // defaults, 100 and 1, while AutoStateSeconds is clamped to 10 to 3600, so 9999 gives 3600 and
    // not the default 120. Switches turn any nonzero value into 1.
    struct {
        const char16_t* key;
        uint32_t stored;
        const char16_t* written;
    } cases[] = {
        {u"Crt", 5, u"1"},
        {u"Mute", 0xFFFFFFFFu, u"1"}, // "-1"
        {u"Mute", 0, u"0"},
        {u"PauseInactive", 1215752191u, u"1"}, // "99999999999", cut to 32 bits by the reader
        {u"PauseInactive", 0, u"0"},
        {u"AmigaSound", 2, u"1"},
        {u"Volume", 75, u"75"},
        {u"Volume", 25, u"25"},
        {u"Volume", 0, u"100"},
        {u"Volume", 60, u"100"},
        {u"Volume", 0xFFFFFFFFu, u"100"},
        {u"Scale", 9, u"1"},
        {u"RunAhead", 0, u"0"},
        {u"RunAhead", 2, u"2"},
        {u"RunAhead", 3, u"1"},
        {u"RunAhead", 0xFFFFFFFFu, u"1"},
        {u"Resume", 0, u"0"},
        {u"Resume", 2, u"2"},
        {u"Resume", 3, u"1"},
        {u"Resume", 0xFFFFFFFFu, u"1"},
        {u"AutoStateSeconds", 300, u"300"},
        {u"AutoStateSeconds", 0, u"10"},
        {u"AutoStateSeconds", 9999, u"3600"},
        {u"AutoStateSeconds", 0xFFFFFFFFu, u"3600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << Ascii(c.key) << "=" << c.stored);
        // Both are cleared so that each case stands alone: a key left in the profile would be read
        // again, and an old entry in the log would be found first.
        profile.clear();
        written.clear();
        profile[c.key] = c.stored;
        ReadSettings(ReadFake);
        EXPECT_EQ(WriteSettings(WriteFake, 0), 1);
        EXPECT_EQ(WrittenValue(c.key), c.written);
    }
}

// Without its disk image the Amiga music falls back to the DOS sound for a run, and the file
// keeps the user's choice; a choice made by the user is kept as made.
TEST_F(SettingsTest, TheMusicChoiceOutlivesARunWithoutTheDisk) {
    profile[u"AmigaSound"] = 1;
    ReadSettings(ReadFake);
    // Assigned directly, not through ChooseAmigaSound, so the choice read from the profile stays
    // the one that is written.
    Settings.amigaSound = 0; // the run's fallback
    WriteSettings(WriteFake, 0);
    EXPECT_EQ(WrittenValue(u"AmigaSound"), u"1");

    // Changes both the sound in force and the choice to be saved, so the next write gives 0.
    ChooseAmigaSound(0);
    written.clear();
    WriteSettings(WriteFake, 0);
    EXPECT_EQ(Settings.amigaSound, 0);
    EXPECT_EQ(WrittenValue(u"AmigaSound"), u"0");
}

TEST_F(SettingsTest, AWriteThatFailsIsReported) {
    // Ten keys are written, so 9 makes only the last write fail and 0 makes them all fail. One
    // refusal anywhere must turn the result to 0 without ending the loop over the keys.
    for (int takes : {0, 3, 8, 9}) {
        writesLeft = takes;
        written.clear();
        EXPECT_EQ(WriteSettings(WriteFailing, 0), 0) << takes;
        EXPECT_EQ(written.size(), 10u) << "every key is still tried";
    }
    writesLeft = 10;
    EXPECT_EQ(WriteSettings(WriteFailing, 0), 1);
}

TEST_F(SettingsTest, WritesTheKeysInOrderAsDecimal) {
    // Nothing is read here, so Resume and AutoStateSeconds are written with the values a fresh
    // HostSettings holds, 1 and 120.
    SetScale(SCALE_SMOOTH);
    Settings.crt = 1;
    Settings.mute = 0;
    Settings.pauseInactive = 0;
    ChooseAmigaSound(1);
    SetVolume(50);
    SetRunAhead(2);
    WriteSettings(WriteFake, 1);
    std::vector<std::pair<std::u16string, std::u16string>> expected = {
        {u"Scale", u"2"},         {u"Crt", u"1"},
        {u"FullScreen", u"1"},    {u"Mute", u"0"},
        {u"PauseInactive", u"0"}, {u"AmigaSound", u"1"},
        {u"Volume", u"50"},       {u"RunAhead", u"2"},
        {u"Resume", u"1"},        {u"AutoStateSeconds", u"120"}};
    EXPECT_EQ(written, expected);
    // The smallest int is spelled as a subtraction because 2147483648 does not fit an int. It is
    // the edge case for decimal conversion, as its negation overflows.
    EXPECT_EQ(SettingText(-2147483647 - 1), u"-2147483648");
    EXPECT_EQ(SettingText(1234), u"1234");
}

TEST_F(SettingsTest, EffectiveMute) {
    // Being inactive mutes only together with pauseInactive, while mute works alone, even in the
    // active window.
    struct {
        int mute, pauseInactive, inactive, muted;
    } cases[] = {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 1, 1, 1}, {1, 0, 0, 1}};
    for (const auto& c : cases) {
        Settings.mute = c.mute;
        Settings.pauseInactive = c.pauseInactive;
        EXPECT_EQ(EffectiveMute(c.inactive), c.muted) << c.mute << c.pauseInactive << c.inactive;
    }
}

} // namespace

struct TextSettingCase {
    const char16_t* renderer;
    const char16_t* pacing;
    int rendererInForce;
    int pacingInForce;
};

TEST(TextSettings, RendererAndPacingReadInAnyCaseWithDefaultsForTheRest) {
    // Names must match as a whole: both the longer "gdi2" and the shorter "gd" give the automatic
    // renderer.
    const TextSettingCase cases[] = {
        {u"", u"", RENDERER_AUTOMATIC, PACING_AUTOMATIC},
        {u"Automatic", u"", RENDERER_AUTOMATIC, PACING_AUTOMATIC},
        {u"gdi", u"vrr", RENDERER_GDI, PACING_VRR},
        {u"GDI", u"Fixed", RENDERER_GDI, PACING_FIXED},
        {u"d3d11", u"BLEND", RENDERER_D3D11, PACING_BLEND},
        {u"D3D11", u"automatic", RENDERER_D3D11, PACING_AUTOMATIC},
        {u"gdi2", u"blender", RENDERER_AUTOMATIC, PACING_AUTOMATIC},
        {u"gd", u"vr", RENDERER_AUTOMATIC, PACING_AUTOMATIC},
        {u"opengl", u"60", RENDERER_AUTOMATIC, PACING_AUTOMATIC},
    };
    for (const TextSettingCase& c : cases) {
        // Wipes the previous case's result. Several cases in a row expect the automatic values,
        // and a call that stored nothing would otherwise pass.
        Settings.renderer = -1;
        Settings.pacing = -1;
        ReadTextSettings(c.renderer, c.pacing);
        EXPECT_EQ(Settings.renderer, c.rendererInForce);
        EXPECT_EQ(Settings.pacing, c.pacingInForce);
    }
    Settings = HostSettings();
}
