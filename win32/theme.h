// The arithmetic of the window theming and the About box, apart from Windows: which window
// attribute turns a title bar dark on which Windows build, and the About box's dialog template,
// which the program builds in memory because it has no dialog resources.
//
// The template is the DLGTEMPLATE layout in 16-bit words:
//   style, extended style (2 words each), item count, x, y, cx, cy, menu 0, class 0, title,
//   point size, font name; then per item, starting on a 4-byte boundary: style, extended
//   style, x, y, cx, cy, id, FFFFh and the class atom, text, creation-data size 0.
#pragma once

#include <cstdint>

constexpr int ABOUT_TEMPLATE_WORDS = 1024;
constexpr int ABOUT_ICON_ID = 201;
constexpr int ABOUT_LINK_ID = 202;
constexpr int ABOUT_LICENCE_ID = 203;
constexpr int ABOUT_OK_ID = 1;
constexpr uint32_t ABOUT_DIALOG_STYLE = 0x80C808C0; // popup, caption, system menu, centred,
                                                    // modal frame, own font

// The first Windows builds that know a dark title bar: attribute 19 from 17763, then the
// documented 20 from 18985.
constexpr uint32_t THEME_FIRST_DARK_TITLE_BUILD = 17763;
constexpr uint32_t THEME_DOCUMENTED_DARK_TITLE_BUILD = 18985;
// From this build the process-wide dark mode and dark controls exist.
constexpr uint32_t THEME_FIRST_DARK_APP_BUILD = 18362;

// The window attribute that makes a title bar dark on this build; 0 when none does.
uint32_t DarkTitleBarAttribute(uint32_t osBuild);
// Whether a registry "AppsUseLightTheme" read asks for dark applications: only a successful
// read of 0 does.
int DarkPreferenceOfValue(int readSucceeded, uint32_t appsUseLightTheme);
// The class atoms of a dialog template's items.
constexpr uint16_t DIALOG_BUTTON = 0x0080;
constexpr uint16_t DIALOG_EDIT = 0x0081;
constexpr uint16_t DIALOG_STATIC = 0x0082;
constexpr uint16_t DIALOG_LIST_BOX = 0x0083;

struct DialogItem {
    uint16_t id;
    uint16_t classAtom;
    uint32_t style;
    int16_t x, y, cx, cy; // dialog units
    const char16_t* text; // null: the template's nullText
};

// Writes a dialog's template (the layout above, the program's font) into words (4-byte
// aligned, room for capacity words); returns the words used, or 0 when it does not fit.
int BuildDialogTemplate(uint16_t* words, int capacity, uint32_t style, int16_t cx, int16_t cy,
                        const char16_t* title, const DialogItem* items, int count,
                        const char16_t* nullText);
// Writes the About box's template into words (4-byte aligned, room for capacity words), the
// link's text given as UTF-16; returns the words used, or 0 when it does not fit.
int BuildAboutTemplate(uint16_t* words, int capacity, const char16_t* linkText);
