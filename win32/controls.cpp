/*
 * Turns changes of keyboard and controller inputs into press and release events for the machine's
 * keys, as the binding table in Controls directs. ControlsInput handles one input: it records the
 * new state in inputDown, finds the game keys bound to it and hands each change to Tell, which
 * keeps machineHeld in step with the events. ControlsPadInputs feeds it the controller bits that
 * differ from the last poll. ControlsReleaseAll works from machineHeld, and ControlsSetTable calls
 * it before the table changes. Hot keys produce no events here; they are looked up by separate
 * functions.
 */
#include "win32/controls.h"

#include <bit>

// Just the table is given; the other members take their zero defaults, so nothing is down or held
// at the start.
ControlsState Controls = {DefaultControls()};

namespace {

constexpr uint32_t Pad(ControlPadInput input) {
    return ControlPad(input);
}

// Indexed by GameKey, so the rows must keep the enum's order. The fields are scan code, pressed
// and extended; pressed is 0 in these rows.
const KeyEvent GAME_KEY_CODES[GAME_KEY_COUNT] = {
    {0x48, 0, 1}, // Up arrow
    {0x50, 0, 1}, // Down arrow
    {0x4B, 0, 1}, // Left arrow
    {0x4D, 0, 1}, // Right arrow
    {0x1D, 0, 1}, // Right Ctrl
    {0x1C, 0, 0}, // Enter
    {0x01, 0, 0}, // Esc
    {0x3B, 0, 0}, // F1
    {0x3C, 0, 0}, // F2
    {0x19, 0, 0}, // P
};

// The index of a key in machineHeld, which is also its number as a host input: the Up arrow, 0x48
// extended, gives 256 + 0x48 = 0x148.
uint32_t CodeIndex(const KeyEvent& code) {
    return ControlKey(code.scanCode, code.extended);
}

// Whether a keyboard key is the code of one of the game's keys: such a key reaches the game
// only through its bindings.
int IsGameKeyCode(uint32_t key) {
    for (const KeyEvent& code : GAME_KEY_CODES) {
        if (CodeIndex(code) == key) {
            return 1;
        }
    }
    return 0;
}

// Compares the whole value, modifiers included: plain S (0x1F) does not match Ctrl+Shift+S
// (0x301F).
int IsBound(const ControlBindings& bindings, uint32_t input) {
    for (int i = 0; i < bindings.count; i++) {
        if (bindings.inputs[i] == input) {
            return 1;
        }
    }
    return 0;
}

// Reads inputDown, so the caller must have stored the changed input's new state first.
int AnyBindingDown(const ControlBindings& bindings) {
    for (int i = 0; i < bindings.count; i++) {
        if (Controls.inputDown[bindings.inputs[i] & CONTROL_INPUT_MASK]) {
            return 1;
        }
    }
    return 0;
}

// Tells the machine a key's new state; a press of a key it holds is the keyboard's repeat.
int Tell(uint32_t code, int pressed, KeyEvent* events, int count) {
    // A release of a key the machine does not hold is dropped. This covers an input let go after
    // ControlsReleaseAll has already released its key.
    if (!pressed && !Controls.machineHeld[code]) {
        return count;
    }
    Controls.machineHeld[code] = static_cast<uint8_t>(pressed != 0);
    // Splits the index again: 0x14D becomes scan code 0x4D with extended set.
    events[count++] = KeyEvent{static_cast<uint8_t>(code & 0xFF), pressed != 0, code >= 256};
    return count;
}

} // namespace

ControlsTable DefaultControls() {
    ControlsTable table;
    auto bind = [&table](GameKey key, std::initializer_list<uint32_t> inputs) {
        for (uint32_t input : inputs) {
            AddBinding(&table.game[static_cast<int>(key)], input);
        }
    };
    bind(GameKey::Up, {ControlKey(0x48, 1), Pad(ControlPadInput::DpadUp),
                       Pad(ControlPadInput::StickUp), Pad(ControlPadInput::A)});
    bind(GameKey::Down,
         {ControlKey(0x50, 1), Pad(ControlPadInput::DpadDown), Pad(ControlPadInput::StickDown)});
    bind(GameKey::Left,
         {ControlKey(0x4B, 1), Pad(ControlPadInput::DpadLeft), Pad(ControlPadInput::StickLeft)});
    bind(GameKey::Right,
         {ControlKey(0x4D, 1), Pad(ControlPadInput::DpadRight), Pad(ControlPadInput::StickRight)});
    bind(GameKey::Fire, {ControlKey(0x1D, 1), Pad(ControlPadInput::B), Pad(ControlPadInput::X)});
    bind(GameKey::Start, {ControlKey(0x1C, 0), Pad(ControlPadInput::Y)});
    bind(GameKey::Quit, {ControlKey(0x01, 0), Pad(ControlPadInput::Back)});
    bind(GameKey::F1, {ControlKey(0x3B, 0), Pad(ControlPadInput::Start)});
    bind(GameKey::F2, {ControlKey(0x3C, 0), Pad(ControlPadInput::LeftShoulder)});
    bind(GameKey::P, {ControlKey(0x19, 0), Pad(ControlPadInput::RightShoulder)});
    constexpr uint32_t CTRL_SHIFT = CONTROL_CTRL | CONTROL_SHIFT;
    auto hot = [&table](HotKey key, std::initializer_list<uint32_t> inputs) {
        for (uint32_t input : inputs) {
            AddBinding(&table.hot[static_cast<int>(key)], input);
        }
    };
    hot(HotKey::QuickSave, {CTRL_SHIFT | ControlKey(0x1F, 0)});
    hot(HotKey::QuickLoad, {CTRL_SHIFT | ControlKey(0x26, 0)});
    hot(HotKey::Rewinding, {CTRL_SHIFT | ControlKey(0x13, 0), Pad(ControlPadInput::RightThumb)});
    hot(HotKey::Screenshot, {CTRL_SHIFT | ControlKey(0x2E, 0)});
    // The order counts: HotKeyMenuShortcut shows the last keyboard binding, here Alt+Enter. Enter
    // without Alt remains the Start key's.
    hot(HotKey::FullScreen, {ControlKey(0x57, 0), CONTROL_ALT | ControlKey(0x1C, 0)});
    hot(HotKey::AmigaMusic, {CTRL_SHIFT | ControlKey(0x1E, 0)});
    return table;
}

int AddBinding(ControlBindings* bindings, uint32_t input) {
    // Zero marks an empty slot and is refused. The range is tested without the modifiers, but a
    // duplicate must match with them, so one list can hold S and Ctrl+Shift+S.
    if ((input & CONTROL_INPUT_MASK) >= CONTROL_INPUT_COUNT || (input & CONTROL_INPUT_MASK) == 0 ||
        IsBound(*bindings, input) || bindings->count >= CONTROL_MAX_BINDINGS) {
        return 0;
    }
    bindings->inputs[bindings->count++] = static_cast<uint16_t>(input);
    return 1;
}

int RemoveBinding(ControlBindings* bindings, uint32_t input) {
    for (int i = 0; i < bindings->count; i++) {
        if (bindings->inputs[i] == input) {
            // Closes the gap and keeps the order: taking b out of a, b, c leaves a, c and a zeroed
            // slot. One removal is enough because AddBinding admits no duplicates.
            for (int j = i + 1; j < bindings->count; j++) {
                bindings->inputs[j - 1] = bindings->inputs[j];
            }
            bindings->count--;
            bindings->inputs[bindings->count] = 0;
            return 1;
        }
    }
    return 0;
}

// Rows 0 to 9 are game keys and 10 to 15 hot keys. The row is not range-checked here; BindInput
// does that before it calls.
ControlBindings* ControlRow(ControlsTable* table, int row) {
    return row < GAME_KEY_COUNT ? &table->game[row] : &table->hot[row - GAME_KEY_COUNT];
}

int BindInput(ControlsTable* table, int row, uint32_t input) {
    if (row < 0 || row >= CONTROL_ROW_COUNT) {
        return 0;
    }
    int hot = row >= GAME_KEY_COUNT;
    // Modifiers are kept for a keyboard key on a hot key's row and dropped otherwise.
    if (!hot || (input & CONTROL_INPUT_MASK) >= CONTROL_PAD_FIRST) {
        input &= CONTROL_INPUT_MASK;
    }
    // The match includes modifiers, so giving S to a game key leaves Ctrl+Shift+S with its hot
    // key. The target row is searched too: an input it already has moves to the end.
    for (ControlBindings& other : table->hot) {
        RemoveBinding(&other, input);
    }
    // Game bindings carry no modifiers, so a hot key with modifiers cannot equal one and takes
    // nothing from them. One input may still serve several game keys.
    if (hot && (input & CONTROL_MODIFIERS) == 0) {
        for (ControlBindings& other : table->game) {
            RemoveBinding(&other, input);
        }
    }
    return AddBinding(ControlRow(table, row), input);
}

KeyEvent GameKeyCode(GameKey key) {
    return GAME_KEY_CODES[static_cast<int>(key)];
}

int ControlsInput(uint32_t input, int pressed, KeyEvent* events) {
    input &= CONTROL_INPUT_MASK;
    if (input >= CONTROL_INPUT_COUNT) {
        return 0;
    }
    int count = 0;
    // The old state tells a repeat from a first press. The new one must be stored before the loop,
    // or AnyBindingDown would still count an input that has just come up.
    int wasDown = Controls.inputDown[input];
    Controls.inputDown[input] = static_cast<uint8_t>(pressed != 0);
    int bound = 0;
    for (int key = 0; key < GAME_KEY_COUNT; key++) {
        const ControlBindings& bindings = Controls.table.game[key];
        if (!IsBound(bindings, input)) {
            continue;
        }
        bound = 1;
        uint32_t code = CodeIndex(GAME_KEY_CODES[key]);
        // With the Up arrow held, pressing pad A sends nothing, as Up is held already. Letting go
        // of the arrow sends nothing either, because A is still down; the release goes out when A
        // comes up.
        if (pressed && (wasDown || !Controls.machineHeld[code])) {
            // Pressed, or this input's auto-repeat: the game sees the key go down (again). A
            // second input of a key that is held already adds nothing.
            count = Tell(code, 1, events, count);
        } else if (wasDown && !AnyBindingDown(bindings)) {
            count = Tell(code, 0, events, count);
        }
    }
    // A keyboard input's number is its machine key index as well, so it can go to Tell unchanged.
    if (!bound && input < CONTROL_PAD_FIRST && Controls.table.otherKeysAsThemselves &&
        !IsGameKeyCode(input)) {
        count = Tell(input, pressed, events, count);
    }
    return count;
}

int ControlsPadInputs(uint32_t padInputs, KeyEvent* events) {
    uint32_t changed = padInputs ^ Controls.padInputs;
    Controls.padInputs = padInputs;
    int count = 0;
    // Presses first, so that a key moved from one input to another in one poll stays held.
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < CONTROL_PAD_INPUT_COUNT; i++) {
            uint32_t bit = 1u << i;
            int pressed = (padInputs & bit) != 0;
            // Pass 0 takes the presses (1 != 0), pass 1 the releases (0 != 1). If Up moves from
            // the D-pad to the stick, the stick is down by the time the D-pad's release is
            // handled, and no event is sent.
            if ((changed & bit) != 0 && pressed != pass) {
                count += ControlsInput(CONTROL_PAD_FIRST + static_cast<uint32_t>(i), pressed,
                                       events + count);
            }
        }
    }
    return count;
}

int ControlsReleaseAll(KeyEvent* events) {
    for (uint8_t& down : Controls.inputDown) {
        down = 0;
    }
    // With the last poll forgotten, a button still held down counts as a new press at the next
    // poll.
    Controls.padInputs = 0;
    int count = 0;
    for (uint32_t code = 0; code < HELD_KEY_COUNT; code++) {
        count = Tell(code, 0, events, count);
    }
    return count;
}

int ControlsSetTable(const ControlsTable& table, KeyEvent* events) {
    // Without this, a key held through a binding that the new table lacks would stay down in the
    // machine: its input's release would no longer lead to it.
    int count = ControlsReleaseAll(events);
    Controls.table = table;
    return count;
}

uint32_t ControlPadInputsOfState(uint16_t xinputButtons, uint8_t leftTrigger, uint8_t rightTrigger,
                                 int16_t leftStickX, int16_t leftStickY, int deadZone) {
    // XInput's masks in ControlPadInput's order, up to the triggers; 0x0400 and 0x0800 are none.
    static const uint16_t BUTTON_MASKS[] = {0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040,
                                            0x0080, 0x0100, 0x0200, 0x1000, 0x2000, 0x4000, 0x8000};
    uint32_t inputs = 0;
    int bit = 0;
    // The bit is the mask's position in the list, not its value: 0x1000 is the eleventh and sets
    // bit 10, ControlPadInput::A.
    for (uint16_t mask : BUTTON_MASKS) {
        if (xinputButtons & mask) {
            inputs |= 1u << bit;
        }
        bit++;
    }
    // Each axis is tested by itself, so a diagonal sets two directions. A value equal to the limit
    // does not count: with a dead zone of 12000, 12001 is right and 12000 is centred.
    auto set = [&inputs](ControlPadInput input, bool on) {
        if (on) {
            inputs |= 1u << static_cast<int>(input);
        }
    };
    set(ControlPadInput::LeftTrigger, leftTrigger > CONTROL_TRIGGER_THRESHOLD);
    set(ControlPadInput::RightTrigger, rightTrigger > CONTROL_TRIGGER_THRESHOLD);
    set(ControlPadInput::StickUp, leftStickY > deadZone);
    set(ControlPadInput::StickDown, leftStickY < -deadZone);
    set(ControlPadInput::StickLeft, leftStickX < -deadZone);
    set(ControlPadInput::StickRight, leftStickX > deadZone);
    return inputs;
}

HotKey HotKeyOfKey(uint32_t key, uint32_t modifiers) {
    HotKey best = HotKey::Count;
    // Below zero, so that a binding without modifiers can still win.
    int bestModifiers = -1;
    for (int hot = 0; hot < HOT_KEY_COUNT; hot++) {
        const ControlBindings& bindings = Controls.table.hot[hot];
        for (int i = 0; i < bindings.count; i++) {
            uint32_t binding = bindings.inputs[i];
            uint32_t wanted = binding & CONTROL_MODIFIERS;
            // Extra modifiers do no harm: Ctrl+Shift+Alt+S still matches Ctrl+Shift+S.
            if ((binding & CONTROL_INPUT_MASK) != key || (modifiers & wanted) != wanted) {
                continue;
            }
            int held = std::popcount(wanted);
            // On a tie the earlier hot key in the enum stays.
            if (held > bestModifiers) {
                best = static_cast<HotKey>(hot);
                bestModifiers = held;
            }
        }
    }
    return best;
}

int HotKeyPadHeld(HotKey hot, uint32_t padInputs) {
    const ControlBindings& bindings = Controls.table.hot[static_cast<int>(hot)];
    for (int i = 0; i < bindings.count; i++) {
        uint32_t input = bindings.inputs[i] & CONTROL_INPUT_MASK;
        // Skips keyboard bindings and keeps the shift within the controller's 20 bits.
        if (input >= CONTROL_PAD_FIRST && input < CONTROL_INPUT_COUNT &&
            (padInputs & (1u << (input - CONTROL_PAD_FIRST))) != 0) {
            return 1;
        }
    }
    return 0;
}
