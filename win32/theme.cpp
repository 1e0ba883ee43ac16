/*
 * Builds dialog templates as a run of 16-bit words in the caller's buffer, and answers two
 * questions about dark mode from plain numbers. BuildAboutTemplate hands the item table and the
 * link's text to BuildDialogTemplate, which puts its values through one TemplateWriter. The writer
 * notes an overflow and carries on, so the result is checked once, at the end. Nothing here calls
 * Windows or keeps state between calls.
 */
#include "win32/theme.h"

namespace {

constexpr uint16_t ATOM_BUTTON = DIALOG_BUTTON;
constexpr uint16_t ATOM_EDIT = DIALOG_EDIT;
constexpr uint16_t ATOM_STATIC = DIALOG_STATIC;
constexpr uint16_t FONT_POINTS = 9;

// The link's null text is filled from nullText when the template is built. The icon and the
// licence start empty and get their content when the dialog is initialised.
const DialogItem ABOUT_ITEMS[] = {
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
        // A full buffer drops the word but notes it, so used never passes capacity and the callers
        // need no checks of their own.
        if (used >= capacity) {
            overflow = 1;
            return;
        }
        words[used++] = value;
    }
    void DoubleWord(uint32_t value) {
        // The low word goes first, as in memory on Windows: 0x80C808C0 becomes 08C0h, 80C8h.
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

int BuildDialogTemplate(uint16_t* words, int capacity, uint32_t style, int16_t cx, int16_t cy,
                        const char16_t* title, const DialogItem* items, int count,
                        const char16_t* nullText) {
    TemplateWriter out{words, capacity};
    out.DoubleWord(style);
    out.DoubleWord(0);
    out.Word(static_cast<uint16_t>(count));
    out.Word(0);
    out.Word(0);
    out.Word(static_cast<uint16_t>(cx));
    out.Word(static_cast<uint16_t>(cy));
    out.Word(0); // no menu
    out.Word(0); // the default dialog class
    out.Text(title);
    out.Word(FONT_POINTS);
    out.Text(u"Segoe UI");
    for (int i = 0; i < count; i++) {
        const DialogItem& item = items[i];
        // In the About box the header, title and font take 11 + 22 + 1 + 9 = 43 words, so one zero
        // is added and the first item starts at word 44.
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
        out.Text(item.text != nullptr ? item.text : nullText);
        out.Word(0); // no creation data
    }
    // After an overflow the buffer holds a cut-off template, which must not be shown.
    return out.overflow ? 0 : out.used;
}

int BuildAboutTemplate(uint16_t* words, int capacity, const char16_t* linkText) {
    return BuildDialogTemplate(words, capacity, ABOUT_DIALOG_STYLE, 260, 206,
                               u"About ZUB! 64bit v1.0", ABOUT_ITEMS,
                               sizeof ABOUT_ITEMS / sizeof ABOUT_ITEMS[0], linkText);
}
