// The system menu with every command, and the checks that show the current settings.
#include "win32/win32_menu.h"

#include <string>

#include "core/machine_face.h"
#include "win32/controls.h"
#include "win32/settings.h"
#include "win32/win32_host_state.h"
#include "win32/win32_states.h"

namespace {

// Rebuilds the window's system menu from the Windows default and keeps its check marks in step
// with Host and Settings. BuildSystemMenu resets the menu, takes Close off, appends the commands
// and submenus, puts Close back and ends with UpdateMenuChecks, which also works alone after a
// setting has changed. Both fetch the menu from Host.window and return early when there is none,
// so no handle is kept between calls. The radio groups rely on the numeric order of the
// identifiers in MenuCommand.
constexpr int VOLUME_STEP_COUNT = sizeof VOLUME_STEPS / sizeof VOLUME_STEPS[0];

// Turns the index of the matching step into a command: index 2 gives 4336 + 16 * 2 = 4368,
// CMD_VOLUME_50. VOLUME_STEPS therefore has to keep the order of the commands. A percentage that
// is not in the table selects the 100 % item.
UINT VolumeCommand(int percent) {
    for (int i = 0; i < VOLUME_STEP_COUNT; i++) {
        if (VOLUME_STEPS[i] == percent) {
            return CMD_VOLUME_100 + VOLUME_COMMAND_STEP * static_cast<UINT>(i);
        }
    }
    return CMD_VOLUME_100;
}

// An item's text with its hot key's shortcut as the controls have it now.
std::wstring WithShortcut(const wchar_t* text, HotKey hot) {
    // wchar_t is 16 bits wide on Windows, so copying the UTF-16 units one by one keeps the text
    // intact.
    std::u16string shortcut = HotKeyMenuShortcut(hot);
    return text + std::wstring(shortcut.begin(), shortcut.end());
}

UINT CheckFlag(int on) {
    return MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED);
}

} // namespace

void BuildSystemMenu() {
    // TRUE throws away the changed copy and restores the default menu, so a second build does not
    // append the items twice. The handle to edit comes from the next call.
    GetSystemMenu(Host.window, TRUE);
    HMENU menu = GetSystemMenu(Host.window, FALSE);
    if (menu == nullptr) {
        return;
    }
    // Close goes back at the very end, under the program's own items.
    DeleteMenu(menu, SC_CLOSE, MF_BYCOMMAND);
    // Without Close, the separator that stood above it may be the last item and would leave a
    // stray line. A failed count is -1 and skips this.
    int count = GetMenuItemCount(menu);
    if (count > 0 && (GetMenuState(menu, count - 1, MF_BYPOSITION) & MF_SEPARATOR) != 0) {
        DeleteMenu(menu, count - 1, MF_BYPOSITION);
    }

    AppendMenuW(menu, MF_STRING, CMD_FULL_SCREEN,
                WithShortcut(L"&Full screen", HotKey::FullScreen).c_str());
    // A popup appended with MF_POPUP is destroyed along with its parent menu, so no submenu needs
    // a DestroyMenu of its own.
    HMENU display = CreatePopupMenu();
    AppendMenuW(display, MF_STRING, CMD_ASPECT_43, L"&4:3 aspect ratio");
    AppendMenuW(display, MF_STRING, CMD_INTEGER_SCALING, L"&Integer scaling");
    AppendMenuW(display, MF_STRING, CMD_SMOOTH_SCALING, L"&Smooth scaling");
    AppendMenuW(display, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(display, MF_STRING, CMD_CRT, L"&CRT scanlines");
    AppendMenuW(display, MF_SEPARATOR, 0, nullptr);
    HMENU runAhead = CreatePopupMenu();
    AppendMenuW(runAhead, MF_STRING, CMD_RUN_AHEAD_0, L"&Off");
    AppendMenuW(runAhead, MF_STRING, CMD_RUN_AHEAD_1, L"&1 frame");
    AppendMenuW(runAhead, MF_STRING, CMD_RUN_AHEAD_2, L"&2 frames");
    AppendMenuW(display, MF_STRING | MF_POPUP, reinterpret_cast<UINT_PTR>(runAhead), L"&Run ahead");
    AppendMenuW(menu, MF_STRING | MF_POPUP, reinterpret_cast<UINT_PTR>(display), L"&Display");
    HMENU sound = CreatePopupMenu();
    // Both sound items show the same hot key.
    AppendMenuW(sound, MF_STRING, CMD_DOS_SOUND,
                WithShortcut(L"&DOS (AdLib)", HotKey::AmigaMusic).c_str());
    AppendMenuW(sound, MF_STRING, CMD_AMIGA_SOUND,
                WithShortcut(L"&Amiga (TFMX)", HotKey::AmigaMusic).c_str());
    AppendMenuW(sound, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(sound, MF_STRING, CMD_LOCATE_AMIGA_DISK, L"&Locate Amiga disk\u2026");
    AppendMenuW(sound, MF_SEPARATOR, 0, nullptr);
    HMENU volume = CreatePopupMenu();
    AppendMenuW(volume, MF_STRING, CMD_VOLUME_100, L"&100 %");
    AppendMenuW(volume, MF_STRING, CMD_VOLUME_75, L"&75 %");
    AppendMenuW(volume, MF_STRING, CMD_VOLUME_50, L"&50 %");
    AppendMenuW(volume, MF_STRING, CMD_VOLUME_25, L"&25 %");
    AppendMenuW(sound, MF_STRING | MF_POPUP, reinterpret_cast<UINT_PTR>(volume), L"&Volume");
    AppendMenuW(menu, MF_STRING | MF_POPUP, reinterpret_cast<UINT_PTR>(sound), L"&Sound");
    AppendMenuW(menu, MF_STRING, CMD_MUTE, L"&Mute sound");
    AppendMenuW(menu, MF_STRING, CMD_PAUSE_INACTIVE, L"&Pause when inactive");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, CMD_SAVE_SCREENSHOT,
                WithShortcut(L"Sa&ve screenshot", HotKey::Screenshot).c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, CMD_RESTART, L"&Restart game");
    AppendStatesMenu(menu);
    // Decided when the menu is built; a later change shows after the next BuildSystemMenu.
    if (!MachineGamePackInUse()) {
        AppendMenuW(menu, MF_STRING, CMD_LOCATE_GAME, L"&Locate game files\u2026");
    }
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, CMD_CONTROLS, L"C&ontrols\u2026");
    AppendMenuW(menu, MF_STRING, CMD_ABOUT, L"&About\u2026");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    // With the system's own identifier, Close still reaches the usual window handling.
    AppendMenuW(menu, MF_STRING, SC_CLOSE, L"&Close\tAlt+F4");
    SetMenuDefaultItem(menu, SC_CLOSE, FALSE);
    UpdateMenuChecks();
}

void UpdateMenuChecks() {
    HMENU menu = GetSystemMenu(Host.window, FALSE);
    if (menu == nullptr) {
        return;
    }
    CheckMenuItem(menu, CMD_FULL_SCREEN, CheckFlag(Host.fullScreen));
    // Any scale other than the two tested here marks integer scaling.
    UINT scaleItem = Settings.scale == SCALE_ASPECT_43 ? CMD_ASPECT_43
                     : Settings.scale == SCALE_SMOOTH  ? CMD_SMOOTH_SCALING
                                                       : CMD_INTEGER_SCALING;
    // Clears the marks from the first identifier to the last before setting one, so a group's
    // identifiers have to stay together.
    CheckMenuRadioItem(menu, CMD_ASPECT_43, CMD_SMOOTH_SCALING, scaleItem, MF_BYCOMMAND);
    CheckMenuItem(menu, CMD_CRT, CheckFlag(Settings.crt));
    CheckMenuItem(menu, CMD_MUTE, CheckFlag(Settings.mute));
    CheckMenuItem(menu, CMD_PAUSE_INACTIVE, CheckFlag(Settings.pauseInactive));
    CheckMenuRadioItem(menu, CMD_DOS_SOUND, CMD_AMIGA_SOUND,
                       Settings.amigaSound ? CMD_AMIGA_SOUND : CMD_DOS_SOUND, MF_BYCOMMAND);
    CheckMenuRadioItem(menu, CMD_VOLUME_100, CMD_VOLUME_25, VolumeCommand(Settings.volumePercent),
                       MF_BYCOMMAND);
    // A runAhead of 2 gives 4608 + 16 * 2 = 4640, CMD_RUN_AHEAD_2.
    CheckMenuRadioItem(menu, CMD_RUN_AHEAD_0, CMD_RUN_AHEAD_2,
                       CMD_RUN_AHEAD_0 +
                           RUN_AHEAD_COMMAND_STEP * static_cast<UINT>(Settings.runAhead),
                       MF_BYCOMMAND);
    UpdateStatesMenu();
}
