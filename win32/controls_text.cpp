// The controls as the settings file holds them: section "Controls" of ZUB64.ini.
#include <cstdint>
#include <string>
#include <vector>

#include "win32/controls.h"

namespace {

// One row serves both directions: ControlInputName looks up the key, ParseBareInput the name. A
// name must be unique without regard to case and hold no comma or plus sign, because the parsers
// split the text at those.
struct KeyName {
    uint16_t key; // extended x 256 + scan code
    const char16_t* name;
};

// The keys by where they are on a PC keyboard, named as on a US one.
const KeyName KEY_NAMES[] = {
    {0x01, u"Esc"},         {0x02, u"1"},          {0x03, u"2"},
    {0x04, u"3"},           {0x05, u"4"},          {0x06, u"5"},
    {0x07, u"6"},           {0x08, u"7"},          {0x09, u"8"},
    {0x0A, u"9"},           {0x0B, u"0"},          {0x0C, u"Minus"},
    {0x0D, u"Equals"},      {0x0E, u"Backspace"},  {0x0F, u"Tab"},
    {0x10, u"Q"},           {0x11, u"W"},          {0x12, u"E"},
    {0x13, u"R"},           {0x14, u"T"},          {0x15, u"Y"},
    {0x16, u"U"},           {0x17, u"I"},          {0x18, u"O"},
    {0x19, u"P"},           {0x1A, u"LBracket"},   {0x1B, u"RBracket"},
    {0x1C, u"Enter"},       {0x1D, u"LCtrl"},      {0x1E, u"A"},
    {0x1F, u"S"},           {0x20, u"D"},          {0x21, u"F"},
    {0x22, u"G"},           {0x23, u"H"},          {0x24, u"J"},
    {0x25, u"K"},           {0x26, u"L"},          {0x27, u"Semicolon"},
    {0x28, u"Quote"},       {0x29, u"Backquote"},  {0x2A, u"LShift"},
    {0x2B, u"Backslash"},   {0x2C, u"Z"},          {0x2D, u"X"},
    {0x2E, u"C"},           {0x2F, u"V"},          {0x30, u"B"},
    {0x31, u"N"},           {0x32, u"M"},          {0x33, u"Comma"},
    {0x34, u"Period"},      {0x35, u"Slash"},      {0x36, u"RShift"},
    {0x37, u"NumMultiply"}, {0x38, u"LAlt"},       {0x39, u"Space"},
    {0x3A, u"CapsLock"},    {0x3B, u"F1"},         {0x3C, u"F2"},
    {0x3D, u"F3"},          {0x3E, u"F4"},         {0x3F, u"F5"},
    {0x40, u"F6"},          {0x41, u"F7"},         {0x42, u"F8"},
    {0x43, u"F9"},          {0x44, u"F10"},        {0x45, u"NumLock"},
    {0x46, u"ScrollLock"},  {0x47, u"Num7"},       {0x48, u"Num8"},
    {0x49, u"Num9"},        {0x4A, u"NumMinus"},   {0x4B, u"Num4"},
    {0x4C, u"Num5"},        {0x4D, u"Num6"},       {0x4E, u"NumPlus"},
    {0x4F, u"Num1"},        {0x50, u"Num2"},       {0x51, u"Num3"},
    {0x52, u"Num0"},        {0x53, u"NumPeriod"},  {0x56, u"Oem102"},
    {0x57, u"F11"},         {0x58, u"F12"},        {0x11C, u"NumEnter"},
    {0x11D, u"RCtrl"},      {0x135, u"NumDivide"}, {0x137, u"PrintScreen"},
    {0x138, u"RAlt"},       {0x147, u"Home"},      {0x148, u"Up"},
    {0x149, u"PageUp"},     {0x14B, u"Left"},      {0x14D, u"Right"},
    {0x14F, u"End"},        {0x150, u"Down"},      {0x151, u"PageDown"},
    {0x152, u"Insert"},     {0x153, u"Delete"},    {0x15B, u"LWin"},
    {0x15C, u"RWin"},       {0x15D, u"Menu"},
};

// In ControlPadInput's order.
const char16_t* const PAD_NAMES[CONTROL_PAD_INPUT_COUNT] = {
    u"Pad.Up", u"Pad.Down", u"Pad.Left", u"Pad.Right",  u"Pad.Start",  u"Pad.Back",    u"Pad.LS",
    u"Pad.RS", u"Pad.LB",   u"Pad.RB",   u"Pad.A",      u"Pad.B",      u"Pad.X",       u"Pad.Y",
    u"Pad.LT", u"Pad.RT",   u"Stick.Up", u"Stick.Down", u"Stick.Left", u"Stick.Right",
};

// In GameKey's order. These names are both written and read, so changing one makes lines saved
// under the old name unreadable. That "Up" is also an input's name does no harm: the two stand on
// different sides of the equals sign.
const char16_t* const GAME_KEY_NAMES[GAME_KEY_COUNT] = {
    u"Up", u"Down", u"Left", u"Right", u"Fire", u"Start", u"Quit", u"F1", u"F2", u"P",
};

// In HotKey's order; Rewinding is called "Rewind" in the file.
const char16_t* const HOT_KEY_NAMES[HOT_KEY_COUNT] = {
    u"QuickSave", u"QuickLoad", u"Rewind", u"Screenshot", u"FullScreen", u"AmigaMusic",
};

constexpr char16_t OTHER_KEYS_NAME[] = u"OtherKeys";
constexpr char16_t DEAD_ZONE_NAME[] = u"DeadZone";

// Names are written in this order, but ParseControlInput accepts the modifiers in any order.
const struct {
    uint32_t flag;
    const char16_t* name;
} MODIFIER_NAMES[] = {{CONTROL_CTRL, u"Ctrl"}, {CONTROL_SHIFT, u"Shift"}, {CONTROL_ALT, u"Alt"}};

// Changes A to Z and leaves every other character as it is, whatever the locale.
char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// Equal without regard to ASCII case, and over the full length: the loop stops at the shorter
// text, and the last test then demands that both have ended. "Pad" therefore does not match
// "Pad.A".
bool SameName(const std::u16string& a, const char16_t* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != 0; i++) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return i == a.size() && b[i] == 0;
}

std::u16string Trim(const std::u16string& text) {
    size_t first = text.find_first_not_of(u" \t");
    // Blank text has to leave here, since substr throws when it starts at npos.
    if (first == std::u16string::npos) {
        return u"";
    }
    size_t last = text.find_last_not_of(u" \t");
    return text.substr(first, last - first + 1);
}

// Writes the low byte alone, always as two digits: 0x5E gives "5E" and 5 gives "05".
std::u16string Hex2(uint32_t value) {
    const char16_t* digits = u"0123456789ABCDEF";
    return {digits[(value >> 4) & 0xF], digits[value & 0xF]};
}

// The digit's value, or -1 when it is none; both cases are accepted, so E and e give 14.
int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    c = Lower(c);
    return c >= u'a' && c <= u'f' ? c - u'a' + 10 : -1;
}

// "XX": two hex digits of a scan code 01h-7Fh.
int ParseScanCode(const std::u16string& text, uint32_t* code) {
    if (text.size() != 2 || HexDigit(text[0]) < 0 || HexDigit(text[1]) < 0) {
        return 0;
    }
    *code = static_cast<uint32_t>(HexDigit(text[0]) * 16 + HexDigit(text[1]));
    // The code is stored even when it is out of range, so a caller may use it only after a result
    // of 1. "E0" reads as 224 and is refused.
    return *code >= 1 && *code <= 0x7F;
}

// Reads an input without modifiers and sets it only on success. Named keys come first, then
// controller inputs, then the numeric form, which also accepts keys that have a name: "Key.1F" is
// S.
int ParseBareInput(const std::u16string& text, uint32_t* input) {
    for (const KeyName& key : KEY_NAMES) {
        if (SameName(text, key.name)) {
            *input = key.key;
            return 1;
        }
    }
    for (int i = 0; i < CONTROL_PAD_INPUT_COUNT; i++) {
        if (SameName(text, PAD_NAMES[i])) {
            *input = CONTROL_PAD_FIRST + static_cast<uint32_t>(i);
            return 1;
        }
    }
    // "Key.XX" or "Key.E0.XX": a key without a name of its own.
    if (text.size() >= 6 && SameName(text.substr(0, 4), u"Key.")) {
        std::u16string rest = text.substr(4);
        int extended = 0;
        // For "Key.E0.5E" the rest is "E0.5E", five characters; without the prefix it is "5E", and
        // with extended set the input becomes 0x15E.
        if (rest.size() == 5 && SameName(rest.substr(0, 3), u"E0.")) {
            extended = 1;
            rest = rest.substr(3);
        }
        uint32_t code = 0;
        if (ParseScanCode(rest, &code)) {
            *input = ControlKey(code, extended);
            return 1;
        }
    }
    return 0;
}

// A binding list: names separated by commas, empty for none. 0 when any name is not one, a
// modifier stands where it may not, or there are too many.
int ParseBindings(const std::u16string& value, int modifiersAllowed, ControlBindings* out) {
    // Collected apart and copied out at the end, so a list that fails halfway leaves the caller's
    // bindings as they were.
    ControlBindings bindings;
    std::u16string rest = Trim(value);
    // An empty value skips the loop and succeeds with no bindings: "Screenshot=" turns that hot
    // key off.
    while (!rest.empty()) {
        size_t comma = rest.find(u',');
        std::u16string name = Trim(rest.substr(0, comma));
        rest = comma == std::u16string::npos ? u"" : Trim(rest.substr(comma + 1));
        uint32_t input = 0;
        // An empty name fails here too, which refuses two commas in a row or one at the start.
        if (!ParseControlInput(name, &input)) {
            return 0;
        }
        int onPad = (input & CONTROL_INPUT_MASK) >= CONTROL_PAD_FIRST;
        // A controller input takes no modifiers even on a hot key's row, which agrees with
        // BindInput dropping them.
        if ((input & CONTROL_MODIFIERS) != 0 && (!modifiersAllowed || onPad)) {
            return 0;
        }
        // Tested before the name is added, so after eight different inputs a further name is
        // refused even if it repeats one of them.
        if (bindings.count >= CONTROL_MAX_BINDINGS) {
            return 0;
        }
        AddBinding(&bindings, input); // a name given twice counts once
        // The rest is empty after the last name as well; the comma found in this round tells the
        // two apart. Without the test the loop would end and "A," would pass.
        if (comma != std::u16string::npos && rest.empty()) {
            return 0; // a comma with nothing after it
        }
    }
    *out = bindings;
    return 1;
}

// Writes what ParseBindings reads back. An empty list gives empty text, which stands for no
// bindings.
std::u16string BindingsText(const ControlBindings& bindings) {
    std::u16string text;
    for (int i = 0; i < bindings.count; i++) {
        if (i > 0) {
            text += u", ";
        }
        text += ControlInputName(bindings.inputs[i]);
    }
    return text;
}

int ParseNumber(const std::u16string& text, int low, int high, int* value) {
    // Six digits give at most 999999, so the sum below cannot overflow an int. A sign or a space
    // inside is refused as a non-digit, and value is left alone on any failure.
    if (text.empty() || text.size() > 6) {
        return 0;
    }
    int number = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') {
            return 0;
        }
        number = number * 10 + (c - u'0');
    }
    if (number < low || number > high) {
        return 0;
    }
    *value = number;
    return 1;
}

std::u16string NumberText(int value) {
    std::u16string digits;
    // The digits come lowest first and go in at the front: 120 builds "0", "20", "120". Testing at
    // the end makes zero come out as "0". The value must not be negative.
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value > 0);
    return digits;
}

// One line onto the table; 0 when it cannot be read.
int ParseLine(const std::u16string& line, ControlsTable* table) {
    // Splits at the first equals sign; the key of that character is written "Equals", so a valid
    // value contains none.
    size_t equals = line.find(u'=');
    if (equals == std::u16string::npos) {
        return 0;
    }
    std::u16string key = Trim(line.substr(0, equals));
    std::u16string value = Trim(line.substr(equals + 1));
    for (int i = 0; i < GAME_KEY_COUNT; i++) {
        if (SameName(key, GAME_KEY_NAMES[i])) {
            // A successful list replaces the row instead of adding to it: defaults do not linger,
            // and of two lines for one key the later counts. The 0 refuses modifiers on a game
            // key.
            return ParseBindings(value, 0, &table->game[i]);
        }
    }
    for (int i = 0; i < HOT_KEY_COUNT; i++) {
        if (SameName(key, HOT_KEY_NAMES[i])) {
            return ParseBindings(value, 1, &table->hot[i]);
        }
    }
    if (SameName(key, OTHER_KEYS_NAME)) {
        return ParseNumber(value, 0, 1, &table->otherKeysAsThemselves);
    }
    if (SameName(key, DEAD_ZONE_NAME)) {
        return ParseNumber(value, 0, CONTROL_MAX_DEAD_ZONE, &table->deadZone);
    }
    // A name that fits nothing is reported like a bad value, and the caller lists the line as
    // skipped.
    return 0;
}

} // namespace

// The inverse of ParseControlInput: 0x301F gives "Ctrl+Shift+S".
std::u16string ControlInputName(uint32_t input) {
    std::u16string text;
    for (const auto& modifier : MODIFIER_NAMES) {
        if (input & modifier.flag) {
            text += modifier.name;
            text += u'+';
        }
    }
    uint32_t bare = input & CONTROL_INPUT_MASK;
    if (bare >= CONTROL_PAD_FIRST && bare < CONTROL_INPUT_COUNT) {
        return text + PAD_NAMES[bare - CONTROL_PAD_FIRST];
    }
    for (const KeyName& key : KEY_NAMES) {
        if (key.key == bare) {
            return text + key.name;
        }
    }
    // A key without a name is written by its number, so that it survives saving and loading: 0x15E
    // becomes "Key.E0.5E".
    return text + u"Key." + (bare >= 256 ? u"E0." : u"") + Hex2(bare & 0xFF);
}

int ParseControlInput(const std::u16string& text, uint32_t* input) {
    std::u16string rest = Trim(text);
    uint32_t modifiers = 0;
    for (;;) {
        // Each round takes one modifier off the front. "Ctrl+Shift+S" gives 0x1000 and leaves
        // "Shift+S", then adds 0x2000 and leaves "S"; with S as 0x1F the result is 0x301F.
        size_t plus = rest.find(u'+');
        // A name ending in + is not a modifier's ("Ctrl+" alone is nothing).
        if (plus == std::u16string::npos || plus + 1 >= rest.size()) {
            break;
        }
        std::u16string part = Trim(rest.substr(0, plus));
        uint32_t flag = 0;
        for (const auto& modifier : MODIFIER_NAMES) {
            if (SameName(part, modifier.name)) {
                flag = modifier.flag;
            }
        }
        // Refuses a modifier given twice and anything else before a plus sign. "LCtrl+S" fails,
        // because LCtrl names a key and not a modifier.
        if (flag == 0 || (modifiers & flag) != 0) {
            return 0;
        }
        modifiers |= flag;
        rest = Trim(rest.substr(plus + 1));
    }
    uint32_t bare = 0;
    if (!ParseBareInput(rest, &bare)) {
        return 0;
    }
    *input = modifiers | bare;
    return 1;
}

std::u16string HotKeyMenuShortcut(HotKey hot) {
    const ControlBindings& bindings = Controls.table.hot[static_cast<int>(hot)];
    // Searches from the end and passes over controller inputs, so the binding shown is the last
    // keyboard one even when a controller input follows it.
    for (int i = bindings.count - 1; i >= 0; i--) {
        if ((bindings.inputs[i] & CONTROL_INPUT_MASK) < CONTROL_PAD_FIRST) {
            return u"\t" + ControlInputName(bindings.inputs[i]);
        }
    }
    return u"";
}

std::u16string RewindMenuText() {
    const ControlBindings& bindings = Controls.table.hot[static_cast<int>(HotKey::Rewinding)];
    if (bindings.count == 0) {
        return u"Rewind: off";
    }
    std::u16string text = u"Rewind: ";
    for (int i = 0; i < bindings.count; i++) {
        if (i > 0) {
            text += u" or ";
        }
        // The right stick's click gets wording of its own; other inputs, controller ones included,
        // appear under their settings names after "hold".
        if (bindings.inputs[i] == ControlPad(ControlPadInput::RightThumb)) {
            text += u"press the right stick";
        } else {
            text += u"hold " + ControlInputName(bindings.inputs[i]);
        }
    }
    return text;
}

// The key must be a real one: Count would index past the table. The text is a static literal and
// stays valid for the whole run.
const char16_t* GameKeyName(GameKey key) {
    return GAME_KEY_NAMES[static_cast<int>(key)];
}

const char16_t* HotKeyName(HotKey hot) {
    return HOT_KEY_NAMES[static_cast<int>(hot)];
}

// Writes a line even for a key without bindings, such as "Screenshot=". If it were left out, the
// next load would keep the default and turn the key on again.
std::vector<std::u16string> ControlsLines(const ControlsTable& table) {
    std::vector<std::u16string> lines;
    for (int i = 0; i < GAME_KEY_COUNT; i++) {
        lines.push_back(std::u16string(GAME_KEY_NAMES[i]) + u"=" + BindingsText(table.game[i]));
    }
    // Any non-zero setting is written as 1, because ParseLine accepts just 0 and 1 here.
    lines.push_back(std::u16string(OTHER_KEYS_NAME) + u"=" +
                    NumberText(table.otherKeysAsThemselves != 0));
    lines.push_back(std::u16string(DEAD_ZONE_NAME) + u"=" + NumberText(table.deadZone));
    for (int i = 0; i < HOT_KEY_COUNT; i++) {
        lines.push_back(std::u16string(HOT_KEY_NAMES[i]) + u"=" + BindingsText(table.hot[i]));
    }
    return lines;
}

void ParseControlsLines(const std::vector<std::u16string>& lines, ControlsTable* table,
                        std::vector<std::u16string>* skipped) {
    // Lines take effect in order, each by itself: a bad one changes nothing and does not stop
    // those after it.
    for (const std::u16string& line : lines) {
        std::u16string trimmed = Trim(line);
        // The empty test comes first, so that there is a first character to look at.
        if (trimmed.empty() || trimmed[0] == u';' || trimmed[0] == u'#') {
            continue; // the file's own comments
        }
        if (!ParseLine(trimmed, table)) {
            // Appended in trimmed form; what skipped already holds is kept.
            skipped->push_back(trimmed);
        }
    }
}
