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

uint32_t ReadFake(const char16_t* key, uint32_t defaultValue) {
    readOrder.push_back(key);
    auto it = profile.find(key);
    return it == profile.end() ? defaultValue : it->second;
}

void WriteFake(const char16_t* key, const char16_t* value) {
    written.emplace_back(key, value);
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
    EXPECT_EQ(readOrder, (std::vector<std::u16string>{u"Scale", u"Crt", u"Mute", u"PauseInactive",
                                                      u"AmigaSound"}));
    EXPECT_EQ(Settings.scale, 1);
    EXPECT_EQ(Settings.integerScaling, 1);
    EXPECT_EQ(Settings.aspect43, 0);
    EXPECT_EQ(Settings.smoothScaling, 0);
    EXPECT_EQ(Settings.crt, 0);
    EXPECT_EQ(Settings.mute, 0);
    EXPECT_EQ(Settings.pauseInactive, 1);
    EXPECT_EQ(Settings.amigaSound, 0);
}

struct ScaleCase {
    uint32_t stored;
    int scale, aspect43, integerScaling, smoothScaling;
};

TEST_F(SettingsTest, ScaleOutsideItsRangeReadsAsIntegerScaling) {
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

TEST_F(SettingsTest, FlagsKeepTheValueTheyWereReadWith) {
    profile[u"Crt"] = 5;
    profile[u"Mute"] = 1;
    profile[u"PauseInactive"] = 0;
    profile[u"AmigaSound"] = 1;
    ReadSettings(ReadFake);
    EXPECT_EQ(Settings.crt, 5);
    EXPECT_EQ(Settings.mute, 1);
    EXPECT_EQ(Settings.pauseInactive, 0);
    EXPECT_EQ(Settings.amigaSound, 1);
}

TEST_F(SettingsTest, WritesTheSixKeysInOrderAsDecimal) {
    SetScale(SCALE_SMOOTH);
    Settings.crt = 1;
    Settings.mute = 0;
    Settings.pauseInactive = 0;
    Settings.amigaSound = 1;
    WriteSettings(WriteFake, 1);
    std::vector<std::pair<std::u16string, std::u16string>> expected = {
        {u"Scale", u"2"}, {u"Crt", u"1"},           {u"FullScreen", u"1"},
        {u"Mute", u"0"},  {u"PauseInactive", u"0"}, {u"AmigaSound", u"1"}};
    EXPECT_EQ(written, expected);
    EXPECT_EQ(SettingText(-2147483647 - 1), u"-2147483648");
    EXPECT_EQ(SettingText(1234), u"1234");
}

TEST_F(SettingsTest, EffectiveMute) {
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
