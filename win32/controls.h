// The player's controls: which keys of the keyboard and which controller inputs press which of
// the game's keys, and which press the program's own hot keys.
//
// A host input is a number: a keyboard key is its HeldKeys index (extended x 256 + scan code,
// the physical key whatever the layout), a controller input is CONTROL_PAD_FIRST + its
// ControlPadInput. Each of the game's keys has up to CONTROL_MAX_BINDINGS inputs; it is held
// while any one of them is, and let go when the last of them comes up. A keyboard key bound to
// none of them goes to the game as itself (when otherKeysAsThemselves is set), unless it is one
// of the game's keys itself: Right Ctrl taken off Fire does not fire any more.
//
// A hot key's binding is an input with modifiers (CONTROL_CTRL, CONTROL_SHIFT, CONTROL_ALT);
// a hot key without bindings is off, and its keys reach the game.
//
// In ZUB64.ini the controls are section "Controls", one line per game key or hot key, the
// inputs by fixed names (see ControlInputName) so that the file means the same on every
// keyboard layout and in every version:
//
//   Up=Up, Pad.Up, Stick.Up, Pad.A      Fire=RCtrl, Pad.B, Pad.X     FullScreen=F11, Alt+Enter
//   OtherKeys=1                         DeadZone=12000                Screenshot=
//
// A line that cannot be read whole is left out (its key keeps the default) and named.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win32/key_event.h"

enum class GameKey { Up, Down, Left, Right, Fire, Start, Quit, F1, F2, P, Count };
enum class HotKey { QuickSave, QuickLoad, Rewinding, Screenshot, FullScreen, AmigaMusic, Count };

constexpr int GAME_KEY_COUNT = static_cast<int>(GameKey::Count);
constexpr int HOT_KEY_COUNT = static_cast<int>(HotKey::Count);
constexpr int CONTROL_MAX_BINDINGS = 8;

// The controller's inputs: XInput's buttons, its triggers and the left stick's directions.
enum class ControlPadInput {
    DpadUp,
    DpadDown,
    DpadLeft,
    DpadRight,
    Start,
    Back,
    LeftThumb,
    RightThumb,
    LeftShoulder,
    RightShoulder,
    A,
    B,
    X,
    Y,
    LeftTrigger,
    RightTrigger,
    StickUp,
    StickDown,
    StickLeft,
    StickRight,
    Count
};
constexpr int CONTROL_PAD_INPUT_COUNT = static_cast<int>(ControlPadInput::Count);
constexpr uint32_t CONTROL_PAD_FIRST = HELD_KEY_COUNT;
constexpr uint32_t CONTROL_INPUT_COUNT = CONTROL_PAD_FIRST + CONTROL_PAD_INPUT_COUNT;
constexpr uint32_t CONTROL_INPUT_MASK = 0x0FFF;
constexpr uint32_t CONTROL_CTRL = 0x1000;
constexpr uint32_t CONTROL_SHIFT = 0x2000;
constexpr uint32_t CONTROL_ALT = 0x4000;
constexpr uint32_t CONTROL_MODIFIERS = CONTROL_CTRL | CONTROL_SHIFT | CONTROL_ALT;

constexpr int CONTROL_DEFAULT_DEAD_ZONE = 12000;
constexpr int CONTROL_MAX_DEAD_ZONE = 32000;
// A trigger counts as pressed beyond this (of 255).
constexpr int CONTROL_TRIGGER_THRESHOLD = 30;

constexpr uint32_t ControlPad(ControlPadInput input) {
    return CONTROL_PAD_FIRST + static_cast<uint32_t>(input);
}
constexpr uint32_t ControlKey(uint32_t scanCode, int extended) {
    return (extended ? 256u : 0u) + scanCode;
}

struct ControlBindings {
    uint16_t inputs[CONTROL_MAX_BINDINGS] = {};
    int count = 0;
};

struct ControlsTable {
    ControlBindings game[GAME_KEY_COUNT];
    ControlBindings hot[HOT_KEY_COUNT];
    int otherKeysAsThemselves = 1;
    int deadZone = CONTROL_DEFAULT_DEAD_ZONE; // the left stick counts beyond this
};

// What the machine holds and which inputs are down; the table in force.
struct ControlsState {
    ControlsTable table;
    uint8_t inputDown[CONTROL_INPUT_COUNT] = {};
    uint8_t machineHeld[HELD_KEY_COUNT] = {}; // the keys the machine was told are down
    uint32_t padInputs = 0;                   // the controller's inputs at the last poll
};

extern ControlsState Controls;

// The table of the keyboard and the controller as they have always been.
ControlsTable DefaultControls();
// Adds an input to a binding list (not twice, at most CONTROL_MAX_BINDINGS); 1 when added.
int AddBinding(ControlBindings* bindings, uint32_t input);
// Takes an input out of a binding list; 1 when it was there.
int RemoveBinding(ControlBindings* bindings, uint32_t input);

// The rows of the controls dialog: the game's keys, then the hot keys.
constexpr int CONTROL_ROW_COUNT = GAME_KEY_COUNT + HOT_KEY_COUNT;
ControlBindings* ControlRow(ControlsTable* table, int row);
// Adds an input to a row (a game key's inputs carry no modifiers: they are dropped). An input
// serves one hot key only, and a hot key's input is no game key's: it is taken from where it
// would clash. 1 when added.
int BindInput(ControlsTable* table, int row, uint32_t input);

// The scan code the game gets for one of its keys.
KeyEvent GameKeyCode(GameKey key);

// One host input went down (pressed) or up: fills events (room for GAME_KEY_COUNT + 1) with the
// keys the machine gets, in order, and returns how many. A press of an input that is down
// already (the keyboard's auto-repeat) repeats the presses of its keys.
int ControlsInput(uint32_t input, int pressed, KeyEvent* events);
// The controller's inputs (bits by ControlPadInput) at a poll: the changes as ControlsInput.
// Fills events (room for (GAME_KEY_COUNT + 1) x CONTROL_PAD_INPUT_COUNT).
int ControlsPadInputs(uint32_t padInputs, KeyEvent* events);
// Lets go of everything: every input counts as up, and events (room for HELD_KEY_COUNT) get a
// release of every key the machine holds, in code order.
int ControlsReleaseAll(KeyEvent* events);
// Puts a new table in force; everything is let go first (as ControlsReleaseAll).
int ControlsSetTable(const ControlsTable& table, KeyEvent* events);

// The controller's inputs (bits by ControlPadInput) of an XInput state, the stick counted
// beyond deadZone.
uint32_t ControlPadInputsOfState(uint16_t xinputButtons, uint8_t leftTrigger, uint8_t rightTrigger,
                                 int16_t leftStickX, int16_t leftStickY, int deadZone);

// The hot key that a key going down with these modifiers (CONTROL_CTRL...) presses, the binding
// with the most modifiers first; HotKey::Count when none.
HotKey HotKeyOfKey(uint32_t key, uint32_t modifiers);
// Whether any controller input bound to the hot key is among padInputs.
int HotKeyPadHeld(HotKey hot, uint32_t padInputs);

// What the menu says of a hot key: a tab and its last keyboard binding ("\tAlt+Enter"), or
// nothing when it has none.
std::u16string HotKeyMenuShortcut(HotKey hot);
// What the menu says of the rewind: "Rewind: hold Ctrl+Shift+R or press the right stick".
std::u16string RewindMenuText();

// The settings text.
//
// The fixed name of an input ("RCtrl", "Pad.A", "Stick.Left", "Key.E0.5E"), with its modifiers
// ("Ctrl+Shift+S").
std::u16string ControlInputName(uint32_t input);
// Reads a name as ControlInputName writes it (spaces around it allowed); 0 when it is none.
int ParseControlInput(const std::u16string& text, uint32_t* input);
// The names of game keys and hot keys in the file ("Fire", "QuickSave").
const char16_t* GameKeyName(GameKey key);
const char16_t* HotKeyName(HotKey hot);
// The section's lines ("Fire=RCtrl, Pad.B, Pad.X"), every key of the table.
std::vector<std::u16string> ControlsLines(const ControlsTable& table);
// Reads the section's lines onto table (which holds the defaults for what is missing); the lines
// that could not be read, each left out whole, go to skipped.
void ParseControlsLines(const std::vector<std::u16string>& lines, ControlsTable* table,
                        std::vector<std::u16string>* skipped);
