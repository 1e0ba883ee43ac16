#include "win32/theme.h"

namespace {

constexpr uint16_t ATOM_BUTTON = 0x0080;
constexpr uint16_t ATOM_EDIT = 0x0081;
constexpr uint16_t ATOM_STATIC = 0x0082;
constexpr uint16_t FONT_POINTS = 9;

struct AboutItem {
    uint16_t id;
    uint16_t classAtom;
    uint32_t style;
    int16_t x, y, cx, cy;
    const char16_t* text; // null: the link's text
};

const AboutItem ABOUT_ITEMS[] = {
    {ABOUT_ICON_ID, ATOM_STATIC, 0x50000803, 10, 8, 37, 34, u""},
    {ABOUT_LINK_ID, ATOM_STATIC, 0x50010100, 56, 34, 194, 9, nullptr},
    {0xFFFF, ATOM_STATIC, 0x50000000, 10, 58, 240, 9, u"Licenses:"},
    {ABOUT_LICENCE_ID, ATOM_EDIT, 0x50A00844, 10, 69, 240, 108, u""},
    {ABOUT_OK_ID, ATOM_BUTTON, 0x5001000B, 200, 184, 50, 15, u"OK"},
};

// Appends words and keeps count; refuses anything past the capacity.
struct TemplateWriter {
    uint16_t* words;
    int capacity;
    int used = 0;
    int overflow = 0;

    void Word(uint16_t value) {
        if (used >= capacity) {
            overflow = 1;
            return;
        }
        words[used++] = value;
    }
    void DoubleWord(uint32_t value) {
        Word(static_cast<uint16_t>(value & 0xFFFF));
        Word(static_cast<uint16_t>(value >> 16));
    }
    void Text(const char16_t* text) {
        for (; *text != 0; text++) {
            Word(static_cast<uint16_t>(*text));
        }
        Word(0);
    }
    // Items start on a 4-byte boundary: the buffer is aligned, so an even word count is.
    void Align() {
        if (used % 2 != 0) {
            Word(0);
        }
    }
};

} // namespace

uint32_t DarkTitleBarAttribute(uint32_t osBuild) {
    if (osBuild < THEME_FIRST_DARK_TITLE_BUILD) {
        return 0;
    }
    return osBuild < THEME_DOCUMENTED_DARK_TITLE_BUILD ? 19 : 20;
}

int DarkPreferenceOfValue(int readSucceeded, uint32_t appsUseLightTheme) {
    return readSucceeded && appsUseLightTheme == 0;
}

int BuildAboutTemplate(uint16_t* words, int capacity, const char16_t* linkText) {
    TemplateWriter out{words, capacity};
    out.DoubleWord(ABOUT_DIALOG_STYLE);
    out.DoubleWord(0);
    out.Word(sizeof ABOUT_ITEMS / sizeof ABOUT_ITEMS[0]);
    out.Word(0);
    out.Word(0);
    out.Word(260);
    out.Word(206);
    out.Word(0); // no menu
    out.Word(0); // the default dialog class
    out.Text(u"About ZUB! 64bit v1.0");
    out.Word(FONT_POINTS);
    out.Text(u"Segoe UI");
    for (const AboutItem& item : ABOUT_ITEMS) {
        out.Align();
        out.DoubleWord(item.style);
        out.DoubleWord(0);
        out.Word(static_cast<uint16_t>(item.x));
        out.Word(static_cast<uint16_t>(item.y));
        out.Word(static_cast<uint16_t>(item.cx));
        out.Word(static_cast<uint16_t>(item.cy));
        out.Word(item.id);
        out.Word(0xFFFF);
        out.Word(item.classAtom);
        out.Text(item.text != nullptr ? item.text : linkText);
        out.Word(0); // no creation data
    }
    return out.overflow ? 0 : out.used;
}
