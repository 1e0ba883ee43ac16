/*
 * Checks the choice of title bar attribute by Windows build, the reading of the dark preference,
 * and the About dialog template built in memory. The template is tested by walking it word by word
 * with a small reader, in the order its fields are laid out, so one field too many or too few
 * shifts every later check.
 */
#include "win32/theme.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Theme, TitleBarAttributeByBuild) {
    // The cases sit on both sides of each step: 17762 gives 0 and 17763 gives 19, then 18984 still
    // gives 19 and 18985 gives 20.
    const struct {
        uint32_t build;
        uint32_t attribute;
    } cases[] = {{0, 0},      {10240, 0},  {17762, 0}, {17763, 19},
                 {18984, 19}, {18985, 20}, {22631, 20}};
    for (const auto& c : cases) {
        EXPECT_EQ(DarkTitleBarAttribute(c.build), c.attribute) << c.build;
    }
}

TEST(Theme, OnlyAReadZeroMeansDark) {
    // The first argument tells whether the value could be read, the second is the value itself.
    EXPECT_EQ(DarkPreferenceOfValue(1, 0), 1);
    EXPECT_EQ(DarkPreferenceOfValue(1, 1), 0);
    EXPECT_EQ(DarkPreferenceOfValue(1, 2), 0);
    // A missing value leaves the preset 1, but a failed read is light whatever it holds.
    EXPECT_EQ(DarkPreferenceOfValue(0, 0), 0);
}

// Reads the template back the way Windows walks it.
struct Reader {
    const uint16_t* words;
    int at = 0;
    uint16_t Word() { return words[at++]; }
    uint32_t DoubleWord() {
        // The low word comes first. It is read in a statement of its own because the order of two
        // Word() calls within one expression is not fixed.
        uint32_t low = Word();
        return low | (static_cast<uint32_t>(Word()) << 16);
    }
    std::u16string Text() {
        std::u16string text;
        // The loop also consumes the closing zero, so the next read starts at the following field.
        // An empty text takes one word.
        while (uint16_t c = Word()) {
            text += static_cast<char16_t>(c);
        }
        return text;
    }
};

TEST(Theme, AboutTemplateHoldsTheDialogAndItsFiveControlsAligned) {
    // The buffer starts on a 4-byte boundary, so an even word index is an aligned position.
    alignas(4) uint16_t words[ABOUT_TEMPLATE_WORDS] = {};
    int used = BuildAboutTemplate(words, ABOUT_TEMPLATE_WORDS, u"https://x.example/");
    ASSERT_GT(used, 0);
    Reader in{words};
    EXPECT_EQ(in.DoubleWord(), 0x80C808C0u);
    EXPECT_EQ(in.DoubleWord(), 0u);
    // Stops the test on a wrong count, since the loop below reads exactly five items.
    ASSERT_EQ(in.Word(), 5);
    EXPECT_EQ(in.Word(), 0);
    EXPECT_EQ(in.Word(), 0);
    EXPECT_EQ(in.Word(), 260);
    EXPECT_EQ(in.Word(), 206);
    EXPECT_EQ(in.Word(), 0);
    EXPECT_EQ(in.Word(), 0);
    EXPECT_EQ(in.Text(), u"About ZUB! 64bit v1.0");
    EXPECT_EQ(in.Word(), 9);
    EXPECT_EQ(in.Text(), u"Segoe UI");
    const struct {
        uint32_t style;
        int16_t x, y, cx, cy;
        uint16_t id, atom;
        std::u16string text;
    } items[] = {
        {0x50000803, 10, 8, 37, 34, 201, 0x82, u""},
        {0x50010100, 56, 34, 194, 9, 202, 0x82, u"https://x.example/"},
        {0x50000000, 10, 58, 240, 9, 0xFFFF, 0x82, u"Licenses:"},
        {0x50A00844, 10, 69, 240, 108, 203, 0x81, u""},
        {0x5001000B, 200, 184, 50, 15, 1, 0x80, u"OK"},
    };
    for (const auto& item : items) {
        // Each item begins on a 4-byte boundary, padding with a zero word when needed.
        if (in.at % 2 != 0) {
            EXPECT_EQ(in.Word(), 0);
        }
        EXPECT_EQ(in.DoubleWord(), item.style) << item.id;
        EXPECT_EQ(in.DoubleWord(), 0u) << item.id;
        EXPECT_EQ(static_cast<int16_t>(in.Word()), item.x) << item.id;
        EXPECT_EQ(static_cast<int16_t>(in.Word()), item.y) << item.id;
        EXPECT_EQ(static_cast<int16_t>(in.Word()), item.cx) << item.id;
        EXPECT_EQ(static_cast<int16_t>(in.Word()), item.cy) << item.id;
        EXPECT_EQ(in.Word(), item.id);
        // The 0xFFFF word says that the window class follows as a number and not as text.
        EXPECT_EQ(in.Word(), 0xFFFF) << item.id;
        EXPECT_EQ(in.Word(), item.atom) << item.id;
        EXPECT_EQ(in.Text(), item.text) << item.id;
        EXPECT_EQ(in.Word(), 0) << item.id << ": no creation data";
    }
    // The returned size is in words and ends right after the last item.
    EXPECT_EQ(in.at, used);
}

TEST(Theme, AboutTemplateRefusesABufferTooSmall) {
    alignas(4) uint16_t words[ABOUT_TEMPLATE_WORDS] = {};
    int used = BuildAboutTemplate(words, ABOUT_TEMPLATE_WORDS, u"https://x.example/");
    ASSERT_GT(used, 0);
    // The first call measures the size. A buffer of exactly that many words is accepted, and one
    // word less gives 0.
    EXPECT_EQ(BuildAboutTemplate(words, used, u"https://x.example/"), used);
    EXPECT_EQ(BuildAboutTemplate(words, used - 1, u"https://x.example/"), 0);
}

} // namespace
