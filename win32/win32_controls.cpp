// The Controls dialog: the game's keys and the program's hot keys with what presses each, a key
// or controller button added by pressing it, one taken away, the defaults; and the controls
// read from and saved to section "Controls" of ZUB64.ini. Built in memory and coloured as the
// About box is, so that it follows the dark colour mode too; every part of it is reached with
// the keyboard (Tab, the arrows and the underlined letters).
#include "win32/win32_controls.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <uxtheme.h>

#include <string>
#include <vector>

#include "win32/controls.h"
#include "win32/theme.h"
#include "win32/win32_about.h"
#include "win32/win32_host_state.h"
#include "win32/win32_input.h"
#include "win32/win32_menu.h"
#include "win32/win32_settings.h"
#include "win32/win32_theme.h"

namespace {

constexpr wchar_t SECTION[] = L"Controls";
constexpr DWORD SECTION_CHARS = 32767; // the most a profile section can be
// ReportDamagedControls names ten lines at most; an eleventh becomes a single ellipsis.
constexpr int MOST_LINES_SHOWN = 10;

constexpr uint16_t LIST_ID = 301;
constexpr uint16_t BINDINGS_ID = 302;
constexpr uint16_t ADD_ID = 303;
constexpr uint16_t REMOVE_ID = 304;
constexpr uint16_t DEFAULTS_ID = 305;
constexpr uint16_t PROMPT_ID = 306;
constexpr uint16_t OTHER_KEYS_ID = 307;
constexpr uint16_t DEAD_ZONE_ID = 308;
// Shared by the three plain labels, which no code looks up by number. A control that is read or
// changed needs an ID of its own.
constexpr uint16_t LABEL_ID = 0xFFFF;

constexpr UINT_PTR CAPTURE_TIMER = 1;
constexpr UINT CAPTURE_TICK_MILLIS = 40;
// 8000 / 40 gives 200 ticks. OnCaptureTick counts them, so the wait stretches if timer messages
// come late.
constexpr int CAPTURE_TICKS = 8000 / CAPTURE_TICK_MILLIS; // a press waited for 8 s
constexpr int TEMPLATE_WORDS = 2048;
constexpr int NAME_CHARS = 64;
// RowText puts a tab after the row's name, and OnInitDialog sets this one stop in the list, so the
// bindings line up in a column.
constexpr int ROW_TAB_STOP = 84; // dialog units: where a row's bindings begin

constexpr uint32_t CHILD = WS_CHILD | WS_VISIBLE;
constexpr uint32_t LABEL = CHILD | SS_LEFT;
// LBS_NOTIFY brings the LBN_SELCHANGE that refills the bindings, and LBS_USETABSTOPS makes the
// list expand the tab in RowText's rows.
constexpr uint32_t LIST = CHILD | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY |
                          LBS_USETABSTOPS | LBS_NOINTEGRALHEIGHT;
// Owner-drawn, so the dialog gets WM_DRAWITEM for these buttons and DrawDialogButton can paint
// them in either colour mode.
constexpr uint32_t PUSH = CHILD | WS_TABSTOP | BS_OWNERDRAW;

// The order here is the Tab order, and a label's underlined letter moves to the control after it,
// so a label must stay just before its control. The letters K, B, A, R, D, O and Z are taken. The
// prompt has no WS_TABSTOP: it gets the keyboard from StartCapture, not from Tab.
const DialogItem ITEMS[] = {
    {LABEL_ID, DIALOG_STATIC, LABEL, 7, 7, 205, 9, u"&Keys of the game and of the program:"},
    {LIST_ID, DIALOG_LIST_BOX, LIST | WS_GROUP, 7, 18, 205, 160, u""},
    {LABEL_ID, DIALOG_STATIC, LABEL, 219, 7, 104, 9, u"&Bindings:"},
    {BINDINGS_ID, DIALOG_LIST_BOX, LIST, 219, 18, 104, 80, u""},
    {ADD_ID, DIALOG_BUTTON, PUSH, 219, 102, 50, 14, u"&Add\u2026"},
    {REMOVE_ID, DIALOG_BUTTON, PUSH, 273, 102, 50, 14, u"&Remove"},
    {PROMPT_ID, DIALOG_STATIC, LABEL | SS_NOTIFY, 219, 121, 104, 36, u""},
    {DEFAULTS_ID, DIALOG_BUTTON, PUSH, 219, 162, 104, 14, u"&Defaults"},
    {OTHER_KEYS_ID, DIALOG_BUTTON, CHILD | WS_TABSTOP | BS_AUTOCHECKBOX, 7, 184, 205, 10,
     u"Any &other key goes to the game as itself"},
    {LABEL_ID, DIALOG_STATIC, LABEL, 7, 201, 130, 9, u"Controller stick dead &zone (0 to 32000):"},
    {DEAD_ZONE_ID, DIALOG_EDIT, CHILD | WS_TABSTOP | WS_BORDER | ES_NUMBER | ES_AUTOHSCROLL, 140,
     199, 40, 12, u""},
    {IDOK, DIALOG_BUTTON, PUSH, 219, 200, 50, 14, u"OK"},
    {IDCANCEL, DIALOG_BUTTON, PUSH, 273, 200, 50, 14, u"Cancel"},
};

// Indexed by control row, game keys first and hot keys from GAME_KEY_COUNT on. The order must
// match ControlRow's; a row added without a name here would still compile, but leave a null
// pointer for RowText.
const wchar_t* const ROW_NAMES[CONTROL_ROW_COUNT] = {
    L"Up",         L"Down",       L"Left",        L"Right",       L"Fire",       L"Start (Enter)",
    L"Quit (Esc)", L"F1",         L"F2",          L"P",           L"Quick save", L"Quick load",
    L"Rewind",     L"Screenshot", L"Full screen", L"Amiga music",
};

// In ControlPadInput's order.
const wchar_t* const PAD_DISPLAY_NAMES[CONTROL_PAD_INPUT_COUNT] = {
    L"D-pad up",         L"D-pad down",      L"D-pad left",       L"D-pad right",
    L"Controller Start", L"Controller Back", L"Left stick press", L"Right stick press",
    L"Controller LB",    L"Controller RB",   L"Controller A",     L"Controller B",
    L"Controller X",     L"Controller Y",    L"Controller LT",    L"Controller RT",
    L"Left stick up",    L"Left stick down", L"Left stick left",  L"Left stick right",
};

// One dialog at a time: it is modal.
struct ControlsDialog {
    ControlsTable table; // as edited; put in force by OK
    // The inputs in the bindings list, in the same order, so that a list index is also an index
    // here. FillBindings renews both together and RemoveSelectedBinding relies on it.
    std::vector<uint32_t> shownBindings;
    int dark = 0;
    HBRUSH dialogBrush = nullptr;
    HBRUSH editBrush = nullptr;
    // The static control's own window procedure, to which PromptProc passes what it does not take.
    WNDPROC promptProc = nullptr;
    // Nonzero from StartCapture to EndCapture. PromptProc and the timer act on input only while it
    // is set.
    int capturing = 0;
    // The row chosen when Add was pressed; the captured input goes there, and it decides whether
    // modifiers combine with a key.
    int captureRow = 0;
    int captureTicks = 0;
    uint32_t padHeld = 0;      // controller inputs already down: not a press
    uint32_t modifierDown = 0; // a modifier key pressed alone so far, or 0
};

// The code that handles the dialog's messages shares this one object, so OnInitDialog has to set
// it afresh each time the dialog opens.
ControlsDialog Dialog;

// Filled by ReadControlsSettings and shown later by ReportDamagedControls, since the settings may
// be read before there is a window to own the message.
struct DamagedControls {
    std::vector<std::u16string> lines;
    int reported = 0;
};

DamagedControls Damaged;

std::wstring Wide(const std::u16string& text) {
    return std::wstring(text.begin(), text.end());
}

// Tests PC scan codes: 0x1D is Ctrl, 0x2A and 0x36 are the left and right Shift, 0x38 is Alt. The
// mask drops the extended-key bit, so right Ctrl, 0x11D, matches as 0x1D.
int IsModifierKey(uint32_t key) {
    uint32_t code = key & 0xFF;
    return code == 0x1D || code == 0x2A || code == 0x36 || code == 0x38;
}

// The high bit of GetKeyState says that the key was down when the current message was queued, so
// the flags belong to the key press being handled.
uint32_t HeldModifierFlags() {
    uint32_t flags = 0;
    if (GetKeyState(VK_CONTROL) & 0x8000) {
        flags |= CONTROL_CTRL;
    }
    if (GetKeyState(VK_SHIFT) & 0x8000) {
        flags |= CONTROL_SHIFT;
    }
    if (GetKeyState(VK_MENU) & 0x8000) {
        flags |= CONTROL_ALT;
    }
    return flags;
}

// An input's name as the user's keyboard layout names the key.
std::wstring DisplayName(uint32_t input) {
    std::wstring text;
    if (input & CONTROL_CTRL) {
        text += L"Ctrl+";
    }
    if (input & CONTROL_SHIFT) {
        text += L"Shift+";
    }
    if (input & CONTROL_ALT) {
        text += L"Alt+";
    }
    uint32_t bare = input & CONTROL_INPUT_MASK;
    // Controller inputs are numbered from CONTROL_PAD_FIRST up, above the keys, and have fixed
    // names, as Windows has none for them.
    if (bare >= CONTROL_PAD_FIRST) {
        return text + PAD_DISPLAY_NAMES[bare - CONTROL_PAD_FIRST];
    }
    wchar_t name[NAME_CHARS] = {};
    // GetKeyNameTextW takes its key as a key message's lParam does: scan code from bit 16,
    // extended flag in bit 24. For example 0x148 becomes 0x48 << 16 with bit 24 set, 0x1480000,
    // the arrow key and not the number pad's 8.
    LONG keyParam = static_cast<LONG>(((bare & 0x7F) << 16) | (bare >= 256 ? 1u << 24 : 0u));
    if (GetKeyNameTextW(keyParam, name, NAME_CHARS) > 0) {
        return text + name;
    }
    // The layout has no name for this key, so the name used in the settings stands in.
    return text + Wide(ControlInputName(bare));
}

std::wstring RowText(int row) {
    const ControlBindings& bindings = *ControlRow(&Dialog.table, row);
    std::wstring text = ROW_NAMES[row];
    text += L'\t';
    // An empty row is allowed: a game key without bindings reads "none", a hot key "off".
    if (bindings.count == 0) {
        return text + (row < GAME_KEY_COUNT ? L"none" : L"off");
    }
    for (int i = 0; i < bindings.count; i++) {
        if (i > 0) {
            text += L", ";
        }
        text += DisplayName(bindings.inputs[i]);
    }
    return text;
}

int SelectedRow(HWND dialog) {
    LRESULT row = SendDlgItemMessageW(dialog, LIST_ID, LB_GETCURSEL, 0, 0);
    // With nothing selected the first row stands in, so callers always have a valid row index.
    return row == LB_ERR ? 0 : static_cast<int>(row);
}

void FillBindings(HWND dialog) {
    HWND list = GetDlgItem(dialog, BINDINGS_ID);
    // Read before the list is emptied, which drops the selection. The index is then held within
    // the new length: with the last of three bindings removed, 2 becomes 1 and the new last one is
    // selected.
    LRESULT kept = SendMessageW(list, LB_GETCURSEL, 0, 0);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    const ControlBindings& bindings = *ControlRow(&Dialog.table, SelectedRow(dialog));
    Dialog.shownBindings.assign(bindings.inputs, bindings.inputs + bindings.count);
    for (uint32_t input : Dialog.shownBindings) {
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(DisplayName(input).c_str()));
    }
    if (!Dialog.shownBindings.empty()) {
        LRESULT at = kept == LB_ERR ? 0 : kept;
        if (at >= static_cast<LRESULT>(Dialog.shownBindings.size())) {
            at = static_cast<LRESULT>(Dialog.shownBindings.size()) - 1;
        }
        SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
    }
}

void FillRows(HWND dialog) {
    HWND list = GetDlgItem(dialog, LIST_ID);
    // Taken before LB_RESETCONTENT clears the selection, and put back below, so that an edit
    // leaves the user on the same row.
    int row = SelectedRow(dialog);
    // Painting is off while the rows are replaced, to avoid flicker; turning it on again does not
    // repaint by itself, hence the InvalidateRect.
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (int i = 0; i < CONTROL_ROW_COUNT; i++) {
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(RowText(i).c_str()));
    }
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
    // LB_SETCURSEL sends no LBN_SELCHANGE, so the bindings list has to be refilled by hand.
    FillBindings(dialog);
}

void ShowTableOptions(HWND dialog) {
    CheckDlgButton(dialog, OTHER_KEYS_ID,
                   Dialog.table.otherKeysAsThemselves ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemInt(dialog, DEAD_ZONE_ID, static_cast<UINT>(Dialog.table.deadZone), FALSE);
}

// Ends the wait for a press, whether it came, timed out or was given up. Calling it with no
// capture running does nothing.
void EndCapture(HWND dialog) {
    if (!Dialog.capturing) {
        return;
    }
    // Cleared before the focus moves: SetFocus sends WM_KILLFOCUS to the prompt at once, and
    // PromptProc would otherwise call back into here.
    Dialog.capturing = 0;
    KillTimer(dialog, CAPTURE_TIMER);
    SetDlgItemTextW(dialog, PROMPT_ID, L"");
    SetFocus(GetDlgItem(dialog, LIST_ID));
}

// Key presses, modifier releases and controller presses all end here. Only the dialog's copy of
// the table changes; the game keeps its controls until OK. The rows are refilled after the binding
// is made, so that shownBindings is current when its last entry is selected.
void Capture(HWND dialog, uint32_t input) {
    BindInput(&Dialog.table, Dialog.captureRow, input);
    EndCapture(dialog);
    FillRows(dialog);
    // The new binding is the last of its row.
    SendDlgItemMessageW(dialog, BINDINGS_ID, LB_SETCURSEL,
                        Dialog.shownBindings.empty() ? 0 : Dialog.shownBindings.size() - 1, 0);
}

uint32_t KeyOfMessage(WPARAM virtualKey, LPARAM lParam) {
    // Bits 16 to 22 of lParam hold the scan code and bit 24 the extended flag. Keys are bound by
    // place on the keyboard, not by letter.
    uint32_t code = (static_cast<uint32_t>(lParam) >> 16) & 0x7F;
    // Messages made by other programs can come without a scan code; the layout's code for the
    // virtual key is used then.
    if (code == 0) {
        code = MapVirtualKeyW(static_cast<UINT>(virtualKey), MAPVK_VK_TO_VSC) & 0x7F;
    }
    return ControlKey(code, (static_cast<uint32_t>(lParam) >> 24) & 1);
}

void OnCaptureKeyDown(HWND dialog, WPARAM virtualKey, LPARAM lParam) {
    // Bit 30 is set when the key was already down. Without this test, a key still held from
    // pressing Add would be bound by its own repeats.
    if ((lParam & (1 << 30)) != 0 || virtualKey == VK_PAUSE) {
        return; // a repeat; Pause is no key of the game's
    }
    uint32_t key = KeyOfMessage(virtualKey, lParam);
    // Neither the message nor the layout gave a scan code, so there is nothing to bind and the
    // wait goes on.
    if ((key & 0x7F) == 0) {
        return;
    }
    int hot = Dialog.captureRow >= GAME_KEY_COUNT;
    if (!hot) {
        Capture(dialog, key); // Ctrl, Shift and Alt are keys like any other for the game
        return;
    }
    // A modifier has to wait, as it may be the start of a combination. Ctrl down then F5 down
    // binds Ctrl+F5; Ctrl down then Ctrl up binds Ctrl alone, through OnCaptureKeyUp.
    if (IsModifierKey(key)) {
        Dialog.modifierDown = key; // a hot key of its own if let go without another key
        return;
    }
    Capture(dialog, HeldModifierFlags() | key);
}

void OnCaptureKeyUp(HWND dialog, WPARAM virtualKey, LPARAM lParam) {
    uint32_t key = KeyOfMessage(virtualKey, lParam);
    // Only the modifier pressed last counts: after Ctrl down and Shift down, letting Ctrl go does
    // nothing and letting Shift go binds Shift. For a game key modifierDown stays 0, since the
    // press itself was bound.
    if (Dialog.modifierDown != 0 && key == Dialog.modifierDown) {
        Capture(dialog, key);
    }
}

// Replaces the prompt's window procedure so that a plain text control can hold the focus and take
// raw key presses. Outside a capture it passes everything on.
LRESULT CALLBACK PromptProc(HWND prompt, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND dialog = GetParent(prompt);
    if (Dialog.capturing) {
        switch (message) {
        case WM_GETDLGCODE:
            // Every key is the one asked for: Tab, Esc and Enter too.
            return DLGC_WANTALLKEYS | DLGC_WANTMESSAGE | DLGC_WANTCHARS;
        case WM_KEYDOWN:
        // Alt combinations and F10 come as WM_SYSKEYDOWN. Returning 0 keeps them from Windows, so
        // that Alt+F4 is bound rather than closing the dialog.
        case WM_SYSKEYDOWN:
            OnCaptureKeyDown(dialog, wParam, lParam);
            return 0;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            OnCaptureKeyUp(dialog, wParam, lParam);
            return 0;
        // The key messages have already done the work; the characters made from them are dropped.
        case WM_CHAR:
        case WM_SYSCHAR:
        case WM_DEADCHAR:
        case WM_SYSDEADCHAR:
            return 0;
        case WM_KILLFOCUS:
            EndCapture(dialog); // a click elsewhere gives up
            break;
        default:
            break;
        }
    }
    return CallWindowProcW(Dialog.promptProc, prompt, message, wParam, lParam);
}

void StartCapture(HWND dialog) {
    Dialog.captureRow = SelectedRow(dialog);
    Dialog.captureTicks = 0;
    Dialog.modifierDown = 0;
    // Notes what the controller holds now, so that a button already down is not taken as the
    // answer. The dead zone is the table's: a number just typed in the box counts only from OK.
    ReadPadInputs(&Dialog.padHeld, Dialog.table.deadZone);
    std::wstring prompt = Dialog.captureRow < GAME_KEY_COUNT
                              ? L"Press the key or controller button for "
                              : L"Press the keys (with Ctrl, Shift or Alt) or the controller "
                                L"button for ";
    prompt += ROW_NAMES[Dialog.captureRow];
    prompt += L"\u2026";
    SetDlgItemTextW(dialog, PROMPT_ID, prompt.c_str());
    // Set before the prompt gets the focus, so that PromptProc already claims every key when the
    // first one arrives.
    Dialog.capturing = 1;
    SetFocus(GetDlgItem(dialog, PROMPT_ID));
    SetTimer(dialog, CAPTURE_TIMER, CAPTURE_TICK_MILLIS, nullptr);
}

void OnCaptureTick(HWND dialog) {
    uint32_t inputs = 0;
    ReadPadInputs(&inputs, Dialog.table.deadZone);
    // Inputs down now that were not down before. With D-pad up (bit 0) held since the start and
    // D-pad down (bit 1) new, inputs is 3, padHeld is 1 and pressed is 2, so D-pad down is bound.
    // If several are new in one tick, the lowest bit wins.
    uint32_t pressed = inputs & ~Dialog.padHeld;
    Dialog.padHeld &= inputs; // let go, a button counts when it is pressed again
    for (int i = 0; i < CONTROL_PAD_INPUT_COUNT; i++) {
        if (pressed & (1u << i)) {
            Capture(dialog, CONTROL_PAD_FIRST + static_cast<uint32_t>(i));
            return;
        }
    }
    if (++Dialog.captureTicks >= CAPTURE_TICKS) {
        EndCapture(dialog);
    }
}

void RemoveSelectedBinding(HWND dialog) {
    LRESULT at = SendDlgItemMessageW(dialog, BINDINGS_ID, LB_GETCURSEL, 0, 0);
    // Nothing is selected when the row has no bindings; Remove does nothing then.
    if (at == LB_ERR || at >= static_cast<LRESULT>(Dialog.shownBindings.size())) {
        return;
    }
    RemoveBinding(ControlRow(&Dialog.table, SelectedRow(dialog)),
                  Dialog.shownBindings[static_cast<size_t>(at)]);
    FillRows(dialog);
    // The focus goes to the bindings list, where FillBindings has selected a neighbour, ready for
    // the next choice.
    SetFocus(GetDlgItem(dialog, BINDINGS_ID));
}

void SaveControls(const ControlsTable& table) {
    for (const std::u16string& line : ControlsLines(table)) {
        // Splits at the first equals sign, so a value may hold others. The part before it is the
        // key in ZUB64.ini.
        size_t equals = line.find(u'=');
        WriteSettingString(Wide(line.substr(0, equals)).c_str(),
                           Wide(line.substr(equals + 1)).c_str(), SECTION);
    }
}

void Accept(HWND dialog) {
    Dialog.table.otherKeysAsThemselves = IsDlgButtonChecked(dialog, OTHER_KEYS_ID) == BST_CHECKED;
    BOOL read = FALSE;
    UINT deadZone = GetDlgItemInt(dialog, DEAD_ZONE_ID, &read, FALSE);
    // An empty box reads as no number, and the dead zone then keeps its earlier value. A number
    // too large is cut to CONTROL_MAX_DEAD_ZONE, compared unsigned before the cast to int.
    if (read) {
        Dialog.table.deadZone = static_cast<int>(
            deadZone > static_cast<UINT>(CONTROL_MAX_DEAD_ZONE) ? CONTROL_MAX_DEAD_ZONE : deadZone);
    }
    UseControls(Dialog.table);
    SaveControls(Dialog.table);
    BuildSystemMenu(); // its shortcuts as the hot keys are now
    EndDialog(dialog, IDOK);
}

// Runs when the dialog opens and again when Windows reports a colour change, so every step has to
// work in both directions, dark to light as well.
void ApplyDialogTheme(HWND dialog) {
    Dialog.dark = ReadDarkPreference();
    ProbeTheming();
    ApplyDarkTitleBar(dialog, Dialog.dark);
    for (uint16_t id : {LIST_ID, BINDINGS_ID, DEAD_ZONE_ID}) {
        HWND control = GetDlgItem(dialog, id);
        // The pointer is null where this Windows function was not found.
        if (Theme.allowDarkForWindow != nullptr) {
            Theme.allowDarkForWindow(control, Dialog.dark);
        }
        // The dark Explorer theme darkens scroll bars and borders, which the colours from Colour
        // do not reach; null brings back the default theme.
        SetWindowTheme(control, Dialog.dark ? L"DarkMode_Explorer" : nullptr, nullptr);
        SendMessageW(control, WM_THEMECHANGED, 0, 0);
    }
    // A themed check box draws its text black whatever it is told; the classic one does not.
    SetWindowTheme(GetDlgItem(dialog, OTHER_KEYS_ID), Dialog.dark ? L"" : nullptr,
                   Dialog.dark ? L"" : nullptr);
    RedrawWindow(dialog, nullptr, nullptr,
                 RDW_FRAME | RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE);
}

void OnInitDialog(HWND dialog) {
    Dialog.table = Controls.table;
    Dialog.capturing = 0;
    Dialog.dialogBrush = CreateSolidBrush(DARK_DIALOG_COLOUR);
    Dialog.editBrush = CreateSolidBrush(DARK_EDIT_COLOUR);
    HWND prompt = GetDlgItem(dialog, PROMPT_ID);
    // The old procedure is kept for PromptProc to call. The prompt holds no focus and no capture
    // is running yet, so no key can reach it in between.
    Dialog.promptProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(prompt, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PromptProc)));
    int tabStop = ROW_TAB_STOP;
    SendDlgItemMessageW(dialog, LIST_ID, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&tabStop));
    SendDlgItemMessageW(dialog, DEAD_ZONE_ID, EM_SETLIMITTEXT, 5, 0);
    SendDlgItemMessageW(dialog, LIST_ID, LB_SETCURSEL, 0, 0);
    FillRows(dialog);
    ShowTableOptions(dialog);
    ApplyDialogTheme(dialog);
    SetFocus(GetDlgItem(dialog, LIST_ID));
}

void OnDestroy(HWND dialog) {
    // The dialog can close in the middle of a capture, with the timer still running.
    KillTimer(dialog, CAPTURE_TIMER);
    Dialog.capturing = 0;
    for (HBRUSH* brush : {&Dialog.dialogBrush, &Dialog.editBrush}) {
        // Set to null once deleted, because Colour takes a null brush as a sign to leave the
        // colours to Windows.
        if (*brush != nullptr) {
            DeleteObject(*brush);
            *brush = nullptr;
        }
    }
}

INT_PTR Colour(HDC dc, int edit) {
    // FALSE tells the dialog manager to use its standard colours, which is the whole of the light
    // mode.
    if (!Dialog.dark || Dialog.dialogBrush == nullptr || Dialog.editBrush == nullptr) {
        return FALSE;
    }
    SetTextColor(dc, DARK_DIALOG_TEXT_COLOUR);
    // The text's background must match the brush returned, or the letters would stand in boxes of
    // another colour.
    SetBkColor(dc, edit ? DARK_EDIT_COLOUR : DARK_DIALOG_COLOUR);
    return reinterpret_cast<INT_PTR>(edit ? Dialog.editBrush : Dialog.dialogBrush);
}

bool OnCommand(HWND dialog, WORD id, WORD code) {
    switch (id) {
    case LIST_ID:
        if (code == LBN_SELCHANGE) {
            FillBindings(dialog);
        }
        return true;
    case ADD_ID:
        StartCapture(dialog);
        return true;
    case REMOVE_ID:
        RemoveSelectedBinding(dialog);
        return true;
    case DEFAULTS_ID:
        // Changes only the dialog's copy, so Cancel still brings back the controls as they were.
        Dialog.table = DefaultControls();
        FillRows(dialog);
        ShowTableOptions(dialog);
        return true;
    case IDOK:
        Accept(dialog);
        return true;
    // Esc arrives here as well. The edited table is simply dropped, being neither used nor saved.
    case IDCANCEL:
        EndDialog(dialog, IDCANCEL);
        return true;
    default:
        return false;
    }
}

INT_PTR CALLBACK ControlsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog(dialog);
        return FALSE; // the focus is set
    case WM_DESTROY:
        OnDestroy(dialog);
        return FALSE;
    case WM_TIMER:
        // A timer message may still be queued when KillTimer is called, so the capture flag is
        // tested too.
        if (wParam == CAPTURE_TIMER && Dialog.capturing) {
            OnCaptureTick(dialog);
        }
        return TRUE;
    case WM_SETTINGCHANGE:
        // lParam names the setting that changed and may be null; "ImmersiveColorSet" is the one
        // sent for a change of colour mode.
        if (lParam != 0 && CompareStringOrdinal(reinterpret_cast<const wchar_t*>(lParam), -1,
                                                L"ImmersiveColorSet", -1, TRUE) == CSTR_EQUAL) {
            ApplyDialogTheme(dialog);
        }
        return FALSE;
    case WM_DRAWITEM: {
        const DRAWITEMSTRUCT* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item->CtlType != ODT_BUTTON) {
            return FALSE;
        }
        DrawDialogButton(item, Dialog.dark, Dialog.dialogBrush);
        return TRUE;
    }
    case WM_COMMAND:
        return OnCommand(dialog, LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    case WM_CTLCOLORDLG:
        return Colour(reinterpret_cast<HDC>(wParam), 0);
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        return Colour(reinterpret_cast<HDC>(wParam), 0);
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLOREDIT:
        return Colour(reinterpret_cast<HDC>(wParam), 1);
    default:
        return FALSE;
    }
}

} // namespace

void ReadControlsSettings() {
    std::vector<wchar_t> section(SECTION_CHARS);
    DWORD chars =
        GetPrivateProfileSectionW(SECTION, section.data(), SECTION_CHARS, Host.settingsPath);
    std::vector<std::u16string> lines;
    // The section comes as strings each ended by a null, with one more null after the last. "A=1"
    // and "B=2" start at 0 and 4, and the loop stops at 8.
    for (DWORD at = 0; at < chars && section[at] != 0;) {
        std::wstring line(section.data() + at);
        at += static_cast<DWORD>(line.size()) + 1;
        lines.emplace_back(line.begin(), line.end());
    }
    // Starts from the defaults, so that a control the file does not mention keeps its own.
    ControlsTable table = DefaultControls();
    Damaged.lines.clear();
    ParseControlsLines(lines, &table, &Damaged.lines);
    KeyEvent releases[HELD_KEY_COUNT];
    ControlsSetTable(table, releases); // nothing is held yet
}

void ReportDamagedControls() {
    // Without a window it returns before marking the lines as reported, so a later call can still
    // show them.
    if (Damaged.lines.empty() || Damaged.reported || Host.window == nullptr) {
        return;
    }
    Damaged.reported = 1;
    std::wstring text = L"These lines of the controls in ZUB64.ini could not be read and are "
                        L"left out; what they would set keeps its default:\n";
    int shown = 0;
    for (const std::u16string& line : Damaged.lines) {
        if (shown++ == MOST_LINES_SHOWN) {
            text += L"\n\u2026";
            break;
        }
        text += L"\n" + Wide(line);
    }
    text += L"\n\nChoose Controls in the window's menu to set them.";
    // Held through the message and let go by LeavePause. A count, so that pauses can nest; each
    // increase needs its LeavePause.
    Host.pauseCount++;
    MessageBoxW(Host.window, text.c_str(), PROGRAM_TITLE, MB_ICONWARNING);
    LeavePause();
}

void ShowControlsDialog() {
    // DialogBoxIndirectParamW needs the template on a 4-byte boundary, which an array of 16-bit
    // words would not ensure by itself.
    alignas(4) static uint16_t words[TEMPLATE_WORDS];
    // A result of 0 means that no template was built; returning here comes before the pause, so
    // there is none to undo.
    if (BuildDialogTemplate(words, TEMPLATE_WORDS, ABOUT_DIALOG_STYLE, 330, 222, u"Controls", ITEMS,
                            sizeof ITEMS / sizeof ITEMS[0], u"") == 0) {
        return;
    }
    Host.pauseCount++;
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(words),
                            Host.window, ControlsDialogProc, 0);
    LeavePause();
}
