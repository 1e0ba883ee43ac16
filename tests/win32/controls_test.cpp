/*
 * Drives the key, controller and hot key mapping through its public calls and checks the key
 * events, hot key choices, menu texts and settings lines that come out. A mapping test puts a
 * table in force with Start, feeds key presses or controller polls one after another, and compares
 * the events of each call, turned to text, with what is expected. Held inputs, the table in
 * Controls and KeyRoutingState are shared between tests, so a test sets what it depends on before
 * it looks. The text tests mostly compare ControlsLines, whose line order the numeric indexes rely
 * on.
 */
#include "win32/controls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win32/key_map.h"

namespace {

constexpr uint32_t RCTRL = ControlKey(0x1D, 1);
constexpr uint32_t LCTRL = ControlKey(0x1D, 0);
constexpr uint32_t SPACE = ControlKey(0x39, 0);
constexpr uint32_t KEY_A = ControlKey(0x1E, 0);
constexpr uint32_t UP_ARROW = ControlKey(0x48, 1);
constexpr uint32_t ENTER = ControlKey(0x1C, 0);
constexpr uint32_t F11 = ControlKey(0x57, 0);
constexpr uint32_t CS = CONTROL_CTRL | CONTROL_SHIFT;

// The code of a pad input as a table binds it. A poll needs the mask made by Bit instead; the two
// are not interchangeable.
constexpr uint32_t Pad(ControlPadInput input) {
    return ControlPad(input);
}
// The mask of a pad input as ControlsPadInputs, HotKeyPadHeld and ControlPadInputsOfState use it:
// one bit at the input's place in the enum. Masks of inputs held together are joined with |.
constexpr uint32_t Bit(ControlPadInput input) {
    return 1u << static_cast<int>(input);
}

// The poll mask for a stick position with no button or trigger down. It returns int because the
// result goes into Step::pressed within braces, where a uint32_t known only at run time would be a
// narrowing error.
int Stick(int16_t x, int16_t y) {
    return static_cast<int>(ControlPadInputsOfState(0, 0, 0, x, y, CONTROL_DEFAULT_DEAD_ZONE));
}

// What the machine is told, as text: "+E0 1D" a press of Right Ctrl, "-39" a release of Space.
std::string Text(const KeyEvent* events, int count) {
    // The code is printed first as exactly two hex digits, so "E0 " can be put in two characters
    // before the end. A second event of 1D, extended and pressed, grows from " +1D" to " +E0 1D".
    // No events give an empty string, which is how a step says that the machine hears nothing.
    std::string text;
    for (int i = 0; i < count; i++) {
        char one[16];
        std::snprintf(one, sizeof one, "%s%s%02X", i > 0 ? " " : "", events[i].pressed ? "+" : "-",
                      events[i].scanCode);
        text += one;
        if (events[i].extended) {
            text.insert(text.size() - 2, "E0 ");
        }
    }
    return text;
}

// The default table with the named game keys bound to the given inputs and nothing else. With Fire
// on SPACE, Fire loses RCtrl, Pad.B and Pad.X, while Start keeps Enter and Pad.Y. An empty list
// leaves the key unbound.
ControlsTable With(std::initializer_list<std::pair<GameKey, std::vector<uint32_t>>> keys) {
    ControlsTable table = DefaultControls();
    for (const auto& [key, inputs] : keys) {
        table.game[static_cast<int>(key)] = ControlBindings{};
        for (uint32_t input : inputs) {
            AddBinding(&table.game[static_cast<int>(key)], input);
        }
    }
    return table;
}

// Puts a table in force with nothing held. The held inputs outlive a test, so they are let go
// first and their releases thrown away; otherwise a key left down by one case would swallow or add
// events in the next.
void Start(const ControlsTable& table) {
    KeyEvent events[HELD_KEY_COUNT];
    ControlsReleaseAll(events);
    Controls.table = table;
}

struct Step {
    uint32_t input; // a key or pad input; or PAD_POLL with the poll's inputs
    // For a key, 1 is down and 0 is up. For PAD_POLL it is the mask of everything held at that
    // moment, not of what changed, so an input missing from the next poll counts as released.
    int pressed;
    const char* machine; // what the machine is told
};

// Marks a step as a controller poll. It must differ from the input codes that the steps use, since
// the loop picks the call to make by this value alone.
constexpr uint32_t PAD_POLL = 0xFFFF;

// The steps run in order on one held state, so each expected text depends on the steps before it.
struct MappingCase {
    const char* name;
    ControlsTable table;
    std::vector<Step> steps;
};

// A game key goes down with its first holder and comes up with its last; a second holder sends
// nothing. The steps cover holders that are two keys, a key and a pad input, or two pad inputs,
// and a key that is down in its own right when its auto-repeat arrives.
TEST(Controls, PressesAndReleasesBecomeTheGameKeysTheMachineGets) {
    ControlsTable spaceFires = With({{GameKey::Fire, {SPACE}}});
    ControlsTable bothFire = With({{GameKey::Fire, {RCTRL, SPACE}}});
    ControlsTable spaceFiresAndStarts = With({{GameKey::Fire, {SPACE}}, {GameKey::Start, {SPACE}}});
    ControlsTable onlyGameKeys = DefaultControls();
    onlyGameKeys.otherKeysAsThemselves = 0;
    // The texts also fix the order of events within one call. In a poll that both presses and
    // releases, the press comes first, as in "+E0 4B -E0 50". Taking up new holders before
    // dropping old ones is also what keeps Fire down when A gives way to B in one poll: the
    // expected text is empty, not a release and a new press.
    const MappingCase cases[] = {
        {"defaults: the keys as themselves",
         DefaultControls(),
         {{RCTRL, 1, "+E0 1D"},
          {RCTRL, 1, "+E0 1D"}, // auto-repeat
          {RCTRL, 0, "-E0 1D"},
          {LCTRL, 1, "+1D"},
          {LCTRL, 0, "-1D"},
          {SPACE, 1, "+39"},
          {SPACE, 0, "-39"},
          {ENTER, 1, "+1C"},
          {ENTER, 0, "-1C"}}},
        {"Fire on Space: Space fires, Right Ctrl is no key of the game's any more",
         spaceFires,
         {{SPACE, 1, "+E0 1D"}, {SPACE, 0, "-E0 1D"}, {RCTRL, 1, ""}, {RCTRL, 0, ""}}},
        {"Fire on both: held until both are up, whichever goes first",
         bothFire,
         {{RCTRL, 1, "+E0 1D"},
          {SPACE, 1, ""},
          {RCTRL, 0, ""},
          {SPACE, 1, "+E0 1D"}, // Space's own auto-repeat
          {SPACE, 0, "-E0 1D"},
          {SPACE, 1, "+E0 1D"},
          {RCTRL, 1, ""},
          {SPACE, 0, ""},
          {RCTRL, 0, "-E0 1D"}}},
        {"one key for two game keys presses both",
         spaceFiresAndStarts,
         {{SPACE, 1, "+E0 1D +1C"}, {SPACE, 0, "-E0 1D -1C"}}},
        {"other keys off: only the game's keys reach it",
         onlyGameKeys,
         {{SPACE, 1, ""},
          {SPACE, 0, ""},
          {KEY_A, 1, ""},
          {RCTRL, 1, "+E0 1D"},
          {RCTRL, 0, "-E0 1D"}}},
        {"a release of a key the machine never got is not sent",
         DefaultControls(),
         {{SPACE, 0, ""}, {RCTRL, 0, ""}}},
        {"keyboard and controller on one key",
         DefaultControls(),
         {{UP_ARROW, 1, "+E0 48"},
          {PAD_POLL, Bit(ControlPadInput::DpadUp), ""},
          {UP_ARROW, 0, ""},
          {PAD_POLL, 0, "-E0 48"}}},
        {"D-pad up then A: one Up press, released when A is let go",
         DefaultControls(),
         {{PAD_POLL, Bit(ControlPadInput::DpadUp), "+E0 48"},
          {PAD_POLL, Bit(ControlPadInput::DpadUp) | Bit(ControlPadInput::A), ""},
          {PAD_POLL, Bit(ControlPadInput::A), ""},
          {PAD_POLL, 0, "-E0 48"}}},
        {"B and X: one Right Ctrl, released when both are up",
         DefaultControls(),
         {{PAD_POLL, Bit(ControlPadInput::B) | Bit(ControlPadInput::X), "+E0 1D"},
          {PAD_POLL, Bit(ControlPadInput::X), ""},
          {PAD_POLL, 0, "-E0 1D"}}},
        {"the rest of the controller's default table",
         DefaultControls(),
         {{PAD_POLL,
           Bit(ControlPadInput::Start) | Bit(ControlPadInput::Back) |
               Bit(ControlPadInput::LeftShoulder) | Bit(ControlPadInput::RightShoulder) |
               Bit(ControlPadInput::Y) | Bit(ControlPadInput::StickDown) |
               Bit(ControlPadInput::StickLeft) | Bit(ControlPadInput::StickRight),
           "+3B +01 +3C +19 +1C +E0 50 +E0 4B +E0 4D"},
          {PAD_POLL, Bit(ControlPadInput::StickLeft), "-3B -01 -3C -19 -1C -E0 50 -E0 4D"},
          // Triggers, thumb clicks: no game key by default.
          {PAD_POLL, Bit(ControlPadInput::LeftTrigger) | Bit(ControlPadInput::RightThumb),
           "-E0 4B"}}},
        {"a stick crossing its dead zone presses and releases once",
         DefaultControls(),
         {{PAD_POLL, Stick(0, 12000), ""},
          {PAD_POLL, Stick(0, 12001), "+E0 48"},
          {PAD_POLL, Stick(0, 32767), ""},
          {PAD_POLL, Stick(0, 12000), "-E0 48"},
          {PAD_POLL, Stick(0, -12001), "+E0 50"},
          {PAD_POLL, Stick(-32768, 0), "+E0 4B -E0 50"},
          {PAD_POLL, Stick(0, 0), "-E0 4B"}}},
        {"a pad input moved in one poll: the key stays held",
         With({{GameKey::Fire, {Pad(ControlPadInput::A), Pad(ControlPadInput::B)}},
               {GameKey::Up, {UP_ARROW}}}),
         {{PAD_POLL, Bit(ControlPadInput::A), "+E0 1D"},
          {PAD_POLL, Bit(ControlPadInput::B), ""},
          {PAD_POLL, 0, "-E0 1D"}}},
    };
    for (const MappingCase& c : cases) {
        Start(c.table);
        int i = 0;
        for (const Step& step : c.steps) {
            // Sized by game keys times pad inputs, because one poll can change many inputs and one
            // input can press several game keys.
            KeyEvent events[(GAME_KEY_COUNT + 1) * CONTROL_PAD_INPUT_COUNT];
            int count = step.input == PAD_POLL
                            ? ControlsPadInputs(static_cast<uint32_t>(step.pressed), events)
                            : ControlsInput(step.input, step.pressed, events);
            EXPECT_EQ(Text(events, count), step.machine) << c.name << ", step " << i;
            i++;
        }
        // Each case has to end with the machine holding nothing. In the case with other keys off,
        // KEY_A is pressed and never released; it must not show up here, because its press was
        // never sent.
        KeyEvent rest[HELD_KEY_COUNT];
        // The events argument is only a pointer, so the array is filled by the inner call before
        // Text starts to read it. The same pattern is used in the tests below.
        EXPECT_EQ(Text(rest, ControlsReleaseAll(rest)), "") << c.name << ": nothing left held";
    }
}

// Fire is held by two keys here, yet comes up once. The releases follow the key codes, plain
// before extended, not the order of pressing: KEY_A went down after RCTRL but is let go first.
TEST(Controls, LettingGoReleasesWhatTheMachineHoldsOnce) {
    Start(With({{GameKey::Fire, {RCTRL, SPACE}}}));
    KeyEvent events[HELD_KEY_COUNT];
    ControlsInput(RCTRL, 1, events);
    ControlsInput(SPACE, 1, events);
    ControlsInput(KEY_A, 1, events);
    ControlsPadInputs(Bit(ControlPadInput::DpadUp), events);
    // Focus lost, or the game restarted: each key the machine holds comes up once, in code order.
    EXPECT_EQ(Text(events, ControlsReleaseAll(events)), "-1E -E0 1D -E0 48");
    EXPECT_EQ(Text(events, ControlsReleaseAll(events)), "");
    // The releases the window sees afterwards change nothing; the pad still held presses again.
    EXPECT_EQ(Text(events, ControlsInput(SPACE, 0, events)), "");
    EXPECT_EQ(Text(events, ControlsInput(RCTRL, 0, events)), "");
    EXPECT_EQ(Text(events, ControlsInput(KEY_A, 0, events)), "");
    EXPECT_EQ(Text(events, ControlsPadInputs(Bit(ControlPadInput::DpadUp), events)), "+E0 48");
    // The controller unplugged reads as nothing held.
    EXPECT_EQ(Text(events, ControlsPadInputs(0, events)), "-E0 48");

    // Right Ctrl held as the focus goes, its release seen by another window: Space alone holds
    // Fire afterwards, and lets it go.
    ControlsInput(RCTRL, 1, events);
    // This has to forget RCTRL as a holder of Fire as well as release the key. Were it still
    // counted, the release of Space below would leave Fire down for good.
    ControlsReleaseAll(events);
    EXPECT_EQ(Text(events, ControlsInput(SPACE, 1, events)), "+E0 1D");
    EXPECT_EQ(Text(events, ControlsInput(SPACE, 0, events)), "-E0 1D");
}

TEST(Controls, ANewTableLetsGoOfEverythingFirst) {
    Start(DefaultControls());
    KeyEvent events[HELD_KEY_COUNT];
    ControlsInput(RCTRL, 1, events);
    ControlsInput(SPACE, 1, events);
    // The releases belong to the old table. Space went down as itself, so 39 must come up; worked
    // out from the new table, Space would mean Right Ctrl and 39 would stay pressed in the
    // machine.
    EXPECT_EQ(Text(events, ControlsSetTable(With({{GameKey::Fire, {SPACE}}}), events)),
              "-39 -E0 1D");
    // Space, held through the change, is up as far as the new table knows: its release is
    // nothing, its next press fires.
    EXPECT_EQ(Text(events, ControlsInput(SPACE, 0, events)), "");
    EXPECT_EQ(Text(events, ControlsInput(SPACE, 1, events)), "+E0 1D");
    EXPECT_EQ(Text(events, ControlsInput(SPACE, 0, events)), "-E0 1D");
}

// The comparison is strict, so a value equal to the dead zone counts as rest, and each axis is
// judged alone: with a dead zone of 30000, x at 29999 gives nothing while y at 30001 gives
// StickUp. The row with -32768 matters because that value has no positive counterpart in 16 bits.
TEST(Controls, TheStickCountsBeyondItsDeadZone) {
    const struct {
        int deadZone;
        int16_t x, y;
        uint32_t inputs;
    } cases[] = {
        {12000, 0, 12000, 0},
        {12000, 0, 12001, Bit(ControlPadInput::StickUp)},
        {12000, 0, -12000, 0},
        {12000, 0, -12001, Bit(ControlPadInput::StickDown)},
        {12000, -12001, 0, Bit(ControlPadInput::StickLeft)},
        {12000, 12001, 0, Bit(ControlPadInput::StickRight)},
        {12000, 32767, -32768, Bit(ControlPadInput::StickRight) | Bit(ControlPadInput::StickDown)},
        {4000, 4001, 0, Bit(ControlPadInput::StickRight)},
        {4000, 0, -4000, 0},
        {30000, 29999, 30001, Bit(ControlPadInput::StickUp)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ControlPadInputsOfState(0, 0, 0, c.x, c.y, c.deadZone), c.inputs)
            << c.deadZone << ": " << c.x << "," << c.y;
    }
    // The second and third arguments are the left and right trigger. A value of 30 is not yet a
    // press and 31 is, so only the right one counts here.
    EXPECT_EQ(ControlPadInputsOfState(0, 30, 31, 0, 0, 12000), Bit(ControlPadInput::RightTrigger));
}

// The masks are the button bits that XInput reports. Their positions differ from those of Bit, so
// each button has to be translated one by one.
TEST(Controls, EachXInputButtonIsItsInput) {
    const struct {
        uint16_t mask;
        ControlPadInput input;
    } cases[] = {
        {0x0001, ControlPadInput::DpadUp},
        {0x0002, ControlPadInput::DpadDown},
        {0x0004, ControlPadInput::DpadLeft},
        {0x0008, ControlPadInput::DpadRight},
        {0x0010, ControlPadInput::Start},
        {0x0020, ControlPadInput::Back},
        {0x0040, ControlPadInput::LeftThumb},
        {0x0080, ControlPadInput::RightThumb},
        {0x0100, ControlPadInput::LeftShoulder},
        {0x0200, ControlPadInput::RightShoulder},
        {0x1000, ControlPadInput::A},
        {0x2000, ControlPadInput::B},
        {0x4000, ControlPadInput::X},
        {0x8000, ControlPadInput::Y},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ControlPadInputsOfState(c.mask, 0, 0, 0, 0, 12000), Bit(c.input)) << c.mask;
    }
    // These two bits lie in the gap between RightShoulder and A in the table above. They name no
    // input and must be ignored rather than shifted onto a neighbour.
    EXPECT_EQ(ControlPadInputsOfState(0x0C00, 0, 0, 0, 0, 12000), 0u);
}

TEST(Controls, HotKeysFollowTheTableAndCanBeOff) {
    // The hot key lookups read the global table, so this test sets it directly and puts the
    // defaults back at its end.
    Controls.table = DefaultControls();
    // HotKey::Count stands for no hot key. The modifiers of a binding must all be down, but others
    // may be too: Ctrl+Shift+S is not met by Ctrl alone, yet is met with Alt added.
    EXPECT_EQ(HotKeyOfKey(ControlKey(0x1F, 0), CS), HotKey::QuickSave);
    EXPECT_EQ(HotKeyOfKey(ControlKey(0x1F, 0), CONTROL_CTRL), HotKey::Count);
    EXPECT_EQ(HotKeyOfKey(ControlKey(0x1F, 0), CS | CONTROL_ALT), HotKey::QuickSave);
    EXPECT_EQ(HotKeyOfKey(F11, 0), HotKey::FullScreen);
    EXPECT_EQ(HotKeyOfKey(ENTER, CONTROL_ALT), HotKey::FullScreen);
    EXPECT_EQ(HotKeyOfKey(ENTER, 0), HotKey::Count);
    EXPECT_EQ(HotKeyPadHeld(HotKey::Rewinding, Bit(ControlPadInput::RightThumb)), 1);
    EXPECT_EQ(HotKeyPadHeld(HotKey::Rewinding, Bit(ControlPadInput::LeftThumb)), 0);

    // Full screen off: F11 and Alt+Enter are the game's.
    Controls.table.hot[static_cast<int>(HotKey::FullScreen)] = ControlBindings{};
    // Routing remembers which keys went to the game, so it is cleared before a fresh sequence of
    // messages. The third argument is laid out as in Windows key messages: the scan code from bit
    // 16 up, bit 29 for Alt held, bit 30 for a key that was already down.
    KeyRoutingState = KeyRouting{};
    EXPECT_EQ(RouteKeyMessage(KeyMessageKind::KeyDown, KEY_VK_F11, 0x57u << 16, 0),
              KeyAction::ForwardPressed);
    EXPECT_EQ(RouteKeyMessage(KeyMessageKind::KeyUp, KEY_VK_F11, 0x57u << 16, 0),
              KeyAction::ForwardReleased);
    EXPECT_EQ(
        RouteKeyMessage(KeyMessageKind::SysKeyDown, KEY_VK_RETURN, (0x1Cu << 16) | (1u << 29), 0),
        KeyAction::ForwardPressed);

    // The binding with the most modifiers wins, whichever hot key comes first: S alone is the
    // screenshot, Ctrl+Shift+S saves; F5 loads, Ctrl+F5 is the screenshot.
    AddBinding(&Controls.table.hot[static_cast<int>(HotKey::Screenshot)], ControlKey(0x1F, 0));
    EXPECT_EQ(HotKeyOfKey(ControlKey(0x1F, 0), 0), HotKey::Screenshot);
    EXPECT_EQ(HotKeyOfKey(ControlKey(0x1F, 0), CS), HotKey::QuickSave);
    AddBinding(&Controls.table.hot[static_cast<int>(HotKey::QuickLoad)], ControlKey(0x3F, 0));
    AddBinding(&Controls.table.hot[static_cast<int>(HotKey::Screenshot)],
               CONTROL_CTRL | ControlKey(0x3F, 0));
    EXPECT_EQ(HotKeyOfKey(ControlKey(0x3F, 0), CONTROL_CTRL), HotKey::Screenshot);
    // Ctrl+F5 needs Ctrl, which is not down here, so it drops out and plain F5 matches despite the
    // extra Shift.
    EXPECT_EQ(HotKeyOfKey(ControlKey(0x3F, 0), CONTROL_SHIFT), HotKey::QuickLoad);

    // A key held for the game when Ctrl and Shift go down stays the game's: its repeats and its
    // release reach the game.
    KeyRoutingState = KeyRouting{};
    uint32_t r = 0x13u << 16;
    EXPECT_EQ(RouteKeyMessage(KeyMessageKind::KeyDown, KEY_VK_R, r, 0), KeyAction::ForwardPressed);
    // Judged by itself this would be Ctrl+Shift+R, the rewind. The key was already given to the
    // game, and switching now would leave it pressed there with no release to follow.
    EXPECT_EQ(RouteKeyMessage(KeyMessageKind::KeyDown, KEY_VK_R, r | (1u << 30), CS),
              KeyAction::ForwardPressed);
    EXPECT_EQ(RouteKeyMessage(KeyMessageKind::KeyUp, KEY_VK_R, r, CS), KeyAction::ForwardReleased);
    Controls.table = DefaultControls();
}

// BindInput numbers its rows with the game keys first and the hot keys from GAME_KEY_COUNT on.
// ControlsLines has OtherKeys and DeadZone in between, so a hot key's line is two further down
// than its row. The result is 1 when the table changed and 0 when the input was already there or
// the row does not exist.
TEST(Controls, AnInputAddedInTheDialogIsTakenFromWhereItWouldClash) {
    const int fire = static_cast<int>(GameKey::Fire);
    const int start = static_cast<int>(GameKey::Start);
    const int screenshot = GAME_KEY_COUNT + static_cast<int>(HotKey::Screenshot);
    const int rewind = GAME_KEY_COUNT + static_cast<int>(HotKey::Rewinding);
    ControlsTable table = DefaultControls();
    // Space for Fire and for Start: a key may press several game keys.
    EXPECT_EQ(BindInput(&table, fire, SPACE), 1);
    EXPECT_EQ(BindInput(&table, start, SPACE | CS), 1); // modifiers mean nothing to a game key
    EXPECT_EQ(ControlsLines(table)[4], u"Fire=RCtrl, Pad.B, Pad.X, Space");
    EXPECT_EQ(ControlsLines(table)[5], u"Start=Enter, Pad.Y, Space");
    EXPECT_EQ(BindInput(&table, fire, SPACE), 0); // there already
    // F11 for Fire: no longer full screen's. Space as the screenshot key: no longer the game's.
    EXPECT_EQ(BindInput(&table, fire, F11), 1);
    EXPECT_EQ(ControlsLines(table)[16], u"FullScreen=Alt+Enter");
    // A plain key clashes with every game key that uses it, so Space leaves both Fire and Start in
    // this one call.
    EXPECT_EQ(BindInput(&table, screenshot, SPACE), 1);
    EXPECT_EQ(ControlsLines(table)[4], u"Fire=RCtrl, Pad.B, Pad.X, F11");
    EXPECT_EQ(ControlsLines(table)[5], u"Start=Enter, Pad.Y");
    // Alt+Enter moved from full screen to the screenshot; Enter alone stays the game's.
    EXPECT_EQ(BindInput(&table, screenshot, ENTER | CONTROL_ALT), 1);
    EXPECT_EQ(ControlsLines(table)[16], u"FullScreen=");
    EXPECT_EQ(ControlsLines(table)[15], u"Screenshot=Ctrl+Shift+C, Space, Alt+Enter");
    // A controller button for the rewind leaves the game's keys.
    EXPECT_EQ(BindInput(&table, rewind, Pad(ControlPadInput::B)), 1);
    EXPECT_EQ(ControlsLines(table)[4], u"Fire=RCtrl, Pad.X, F11");
    // CONTROL_ROW_COUNT is one past the last row, so it is refused.
    EXPECT_EQ(BindInput(&table, CONTROL_ROW_COUNT, SPACE), 0);
}

TEST(ControlsText, TheMenuShowsTheHotKeysInForce) {
    Controls.table = DefaultControls();
    // Full screen has two keys by default, F11 and Alt+Enter, but the menu has room for one. The
    // leading tab makes Windows set the shortcut in its own column; with no key to show, the whole
    // text is empty, without the tab.
    EXPECT_EQ(HotKeyMenuShortcut(HotKey::FullScreen), u"\tAlt+Enter");
    EXPECT_EQ(HotKeyMenuShortcut(HotKey::AmigaMusic), u"\tCtrl+Shift+A");
    EXPECT_EQ(RewindMenuText(), u"Rewind: hold Ctrl+Shift+R or press the right stick");
    ControlBindings& fullScreen = Controls.table.hot[static_cast<int>(HotKey::FullScreen)];
    RemoveBinding(&fullScreen, CONTROL_ALT | ENTER);
    EXPECT_EQ(HotKeyMenuShortcut(HotKey::FullScreen), u"\tF11");
    RemoveBinding(&fullScreen, F11);
    AddBinding(&fullScreen, Pad(ControlPadInput::Back)); // a button is no shortcut to show
    EXPECT_EQ(HotKeyMenuShortcut(HotKey::FullScreen), u"");
    ControlBindings& rewind = Controls.table.hot[static_cast<int>(HotKey::Rewinding)];
    rewind = ControlBindings{};
    EXPECT_EQ(RewindMenuText(), u"Rewind: off");
    AddBinding(&rewind, ControlKey(0x58, 0));
    AddBinding(&rewind, Pad(ControlPadInput::LeftShoulder));
    // Several bindings are joined with "or". The right stick has a wording of its own in the
    // default text, while other buttons appear under the name used in the settings lines.
    EXPECT_EQ(RewindMenuText(), u"Rewind: hold F12 or hold Pad.LB");
    Controls.table = DefaultControls();
}

// This list fixes both the spelling and the order of the lines. Adding or moving one shifts the
// indexes used in the other tests, such as 4 for Fire and 16 for FullScreen.
TEST(ControlsText, TheDefaultsAreWrittenAsReadableLines) {
    const std::vector<std::u16string> expected = {
        u"Up=Up, Pad.Up, Stick.Up, Pad.A",
        u"Down=Down, Pad.Down, Stick.Down",
        u"Left=Left, Pad.Left, Stick.Left",
        u"Right=Right, Pad.Right, Stick.Right",
        u"Fire=RCtrl, Pad.B, Pad.X",
        u"Start=Enter, Pad.Y",
        u"Quit=Esc, Pad.Back",
        u"F1=F1, Pad.Start",
        u"F2=F2, Pad.LB",
        u"P=P, Pad.RB",
        u"OtherKeys=1",
        u"DeadZone=12000",
        u"QuickSave=Ctrl+Shift+S",
        u"QuickLoad=Ctrl+Shift+L",
        u"Rewind=Ctrl+Shift+R, Pad.RS",
        u"Screenshot=Ctrl+Shift+C",
        u"FullScreen=F11, Alt+Enter",
        u"AmigaMusic=Ctrl+Shift+A",
    };
    EXPECT_EQ(ControlsLines(DefaultControls()), expected);
}

// Compares tables by their written form, so the order of the bindings counts, and a difference
// that no line shows goes unnoticed.
bool SameTable(const ControlsTable& a, const ControlsTable& b) {
    return ControlsLines(a) == ControlsLines(b);
}

TEST(ControlsText, EveryInputAndEveryTableComesBackAsWritten) {
    // Every key, named or not, every controller input, and modifiers on a key.
    for (uint32_t input = 1; input < CONTROL_INPUT_COUNT; input++) {
        // 256 is an extended key with scan code zero, and the remainder is the scan code itself:
        // 300 % 256 is 44 and is tried, 384 % 256 is 128 and is passed over.
        if (input == 256 || input % 256 >= 128) {
            continue; // no such keys: scan codes are seven bits
        }
        for (uint32_t modifiers : {0u, CONTROL_CTRL | CONTROL_ALT, CONTROL_MODIFIERS}) {
            // Controller inputs take no modifiers; the parser refuses such a pair, as Ctrl+Pad.A
            // below shows.
            if (input >= CONTROL_PAD_FIRST && modifiers != 0) {
                continue;
            }
            uint32_t read = 0;
            std::u16string name = ControlInputName(modifiers | input);
            ASSERT_TRUE(ParseControlInput(name, &read)) << input;
            EXPECT_EQ(read, modifiers | input) << input;
        }
    }
    // Chosen to differ from the defaults in several kinds of line: several inputs, none at all, a
    // key without a name, both settings, and hot keys cleared or added to.
    ControlsTable table = With({{GameKey::Fire, {SPACE, LCTRL, Pad(ControlPadInput::RightTrigger)}},
                                {GameKey::Quit, {}},
                                {GameKey::F1, {ControlKey(0x5E, 1)}}});
    table.otherKeysAsThemselves = 0;
    table.deadZone = 7500;
    table.hot[static_cast<int>(HotKey::FullScreen)] = ControlBindings{};
    AddBinding(&table.hot[static_cast<int>(HotKey::QuickSave)], ControlKey(0x3F, 0));
    AddBinding(&table.hot[static_cast<int>(HotKey::QuickLoad)], Pad(ControlPadInput::LeftThumb));
    // Reading starts from the defaults, so a line that got lost would show up as a default value.
    // Quit and FullScreen test that an empty list clears the bindings instead of leaving them
    // alone.
    ControlsTable read = DefaultControls();
    std::vector<std::u16string> skipped;
    ParseControlsLines(ControlsLines(table), &read, &skipped);
    EXPECT_TRUE(skipped.empty());
    EXPECT_TRUE(SameTable(read, table));
    EXPECT_EQ(ControlsLines(table)[4], u"Fire=Space, LCtrl, Pad.RT");
    // A key without a name is written by its scan code in hex, with E0 in front when it is
    // extended.
    EXPECT_EQ(ControlsLines(table)[7], u"F1=Key.E0.5E");
    EXPECT_EQ(ControlsLines(table)[16], u"FullScreen=");
}

TEST(ControlsText, ADamagedOrUnknownLineIsLeftOutAlone) {
    // A line is taken whole or not at all: "Fire=Space, Spaec" does not bind Space. Comments and
    // empty lines change nothing but are not reported as skipped. The line with nine inputs is one
    // over the limit for a key.
    const struct {
        const char16_t* line;
        bool skipped;
    } cases[] = {
        {u"Fire=Space, Pad.B", false},
        {u"  fire = space ,pad.b ", false}, // spaces and case do not matter
        {u"Fire=Space, Spaec", true},       // a misspelt key
        {u"Fire=Space,", true},
        {u"Fire=,Space", true},
        {u"Fire=Ctrl+Space", true},      // modifiers are for hot keys
        {u"QuickSave=Ctrl+Pad.A", true}, // and for keys
        {u"QuickSave=Ctrl+Ctrl+S", true},
        {u"QuickSave=Ctrl+", true},
        {u"Fire=Key.E0.80", true},
        {u"Fire=Key.00", true},
        {u"Fire=Key.5E", false},
        {u"Fire=A, B, C, D, E, F, G, H, I", true}, // more than eight
        {u"Jump=Space", true},                     // no such game key (a newer version's?)
        {u"Fire", true},
        {u"DeadZone=40000", true},
        {u"DeadZone=-1", true},
        {u"DeadZone=8000", false},
        {u"OtherKeys=2", true},
        {u"OtherKeys=0", false},
        {u"; a comment", false},
        {u"", false},
    };
    for (const auto& c : cases) {
        // The line among good ones: they are read whatever becomes of it.
        std::vector<std::u16string> lines = {u"Up=W", c.line, u"Screenshot=F12"};
        ControlsTable table = DefaultControls();
        std::vector<std::u16string> skipped;
        ParseControlsLines(lines, &table, &skipped);
        std::u16string line = c.line;
        // Narrowed only for the failure messages, which works because the lines are plain ASCII.
        std::string shown(line.begin(), line.end());
        EXPECT_EQ(skipped.size(), c.skipped ? 1u : 0u) << shown;
        // A line replaces the bindings of its key rather than adding to them: Up has four inputs
        // by default and only W afterwards.
        EXPECT_EQ(ControlsLines(table)[0], u"Up=W") << shown;
        EXPECT_EQ(ControlsLines(table)[15], u"Screenshot=F12") << shown;
        if (c.skipped) {
            // A skipped line is handed back exactly as it was written, not trimmed or changed in
            // case.
            EXPECT_EQ(skipped[0], std::u16string(c.line)) << shown;
            // What it would have changed keeps its default.
            EXPECT_EQ(ControlsLines(table)[4], u"Fire=RCtrl, Pad.B, Pad.X") << shown;
            EXPECT_EQ(ControlsLines(table)[11], u"DeadZone=12000") << shown;
        }
    }
}

} // namespace
