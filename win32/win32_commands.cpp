// The program's commands, chosen in the system menu.
#include "win32/win32_commands.h"

#include "audio_out/audio_output.h"
#include "core/machine_face.h"
#include "win32/settings.h"
#include "win32/win32_about.h"
#include "win32/win32_controls.h"
#include "win32/win32_full_screen.h"
#include "win32/win32_game.h"
#include "win32/win32_game_files.h"
#include "win32/win32_host_state.h"
#include "win32/win32_menu.h"
#include "win32/win32_music.h"
#include "win32/win32_screenshot.h"
#include "win32/win32_settings.h"
#include "win32/win32_states.h"
#include "win32/win32_text.h"

namespace {

// The common end of the commands that change how the picture is drawn: the changed setting is
// stored, the menu's marks follow, and the window is painted again. FALSE skips erasing the
// background first.
void ApplyDisplayChange() {
    SaveSettings();
    UpdateMenuChecks();
    InvalidateRect(Host.window, nullptr, FALSE);
}

void ToggleFullScreen() {
    SetFullScreen(!Host.fullScreen);
    UpdateMenuChecks();
}

// Cancelling the folder picker changes no setting and leaves the running game alone.
void LocateGameFilesCommand() {
    // The pause covers both the picker and the start of the game, and LeavePause ends it whether
    // or not a folder was picked.
    Host.pauseCount++;
    wchar_t folder[HOST_WIDE_PATH_CHARS] = {};
    if (PickGameFolder(Host.window, folder)) {
        // The folder is stored for the next run and copied into Host for this one, both before
        // StartGame is called.
        WriteSettingString(L"GameDir", folder);
        Utf8FromWide(folder, Host.gameFolderUtf8, HOST_FOLDER_UTF8_BYTES);
        StartGame();
    }
    LeavePause();
}

// A command added here must also be listed in IsMenuCommand, or RunProgramCommand will pass it to
// RunStatesCommand and this case is never reached.
void RunCommand(UINT command) {
    switch (command) {
    case CMD_FULL_SCREEN:
        ToggleFullScreen();
        break;
    case CMD_ASPECT_43:
        SetScale(SCALE_ASPECT_43);
        ApplyDisplayChange();
        break;
    case CMD_INTEGER_SCALING:
        SetScale(SCALE_INTEGER);
        ApplyDisplayChange();
        break;
    case CMD_SMOOTH_SCALING:
        SetScale(SCALE_SMOOTH);
        ApplyDisplayChange();
        break;
    case CMD_CRT:
        Settings.crt = !Settings.crt;
        ApplyDisplayChange();
        break;
    case CMD_DOS_SOUND:
        ChooseAmigaSound(0);
        MachineSetAmigaMusic(0);
        SaveSettings();
        UpdateMenuChecks();
        break;
    case CMD_AMIGA_SOUND:
        SetAmigaSound(true);
        break;
    case CMD_LOCATE_AMIGA_DISK:
        Host.pauseCount++;
        PickAmigaDisk(Host.window);
        LeavePause();
        UpdateMenuChecks();
        break;
    case CMD_MUTE:
        Settings.mute = !Settings.mute;
        // The setting is not passed on directly, because whether the sound is muted also depends
        // on the window being inactive.
        AudioSetMute(EffectiveMute(Host.inactive));
        SaveSettings();
        UpdateMenuChecks();
        break;
    case CMD_VOLUME_100:
    case CMD_VOLUME_75:
    case CMD_VOLUME_50:
    case CMD_VOLUME_25:
        // The index comes from the command's number, so the four ids must lie VOLUME_COMMAND_STEP
        // apart in the order of VOLUME_STEPS: CMD_VOLUME_100 gives 0, the id one step on gives 1.
        SetVolume(
            static_cast<uint32_t>(VOLUME_STEPS[(command - CMD_VOLUME_100) / VOLUME_COMMAND_STEP]));
        // Uses the value held in Settings after SetVolume, so that the sound matches what is
        // saved.
        AudioSetVolume(Settings.volumePercent);
        SaveSettings();
        UpdateMenuChecks();
        break;
    case CMD_RUN_AHEAD_0:
    case CMD_RUN_AHEAD_1:
    case CMD_RUN_AHEAD_2:
        // Works like the volume: ids one RUN_AHEAD_COMMAND_STEP apart give 0, 1 and 2.
        SetRunAhead((command - CMD_RUN_AHEAD_0) / RUN_AHEAD_COMMAND_STEP);
        SaveSettings();
        UpdateMenuChecks();
        break;
    case CMD_PAUSE_INACTIVE:
        // The title and the mute follow at the next activation change.
        Settings.pauseInactive = !Settings.pauseInactive;
        SaveSettings();
        UpdateMenuChecks();
        break;
    case CMD_RESTART:
        if (MessageBoxW(Host.window, L"Restart the game from the beginning?", PROGRAM_TITLE,
                        MB_OKCANCEL | MB_ICONQUESTION) == IDOK) {
            StartGame();
        }
        break;
    case CMD_LOCATE_GAME:
        LocateGameFilesCommand();
        break;
    case CMD_ABOUT:
        ShowAboutBox();
        break;
    case CMD_CONTROLS:
        ShowControlsDialog();
        break;
    case CMD_SAVE_SCREENSHOT:
        SaveScreenshot();
        break;
    default:
        break;
    }
}

// Tells the commands RunCommand handles from those left to RunStatesCommand; its list has to match
// the cases of that switch.
int IsMenuCommand(UINT command) {
    switch (command) {
    case CMD_FULL_SCREEN:
    case CMD_ASPECT_43:
    case CMD_INTEGER_SCALING:
    case CMD_SMOOTH_SCALING:
    case CMD_MUTE:
    case CMD_LOCATE_GAME:
    case CMD_RESTART:
    case CMD_ABOUT:
    case CMD_CONTROLS:
    case CMD_PAUSE_INACTIVE:
    case CMD_CRT:
    case CMD_DOS_SOUND:
    case CMD_AMIGA_SOUND:
    case CMD_LOCATE_AMIGA_DISK:
    case CMD_VOLUME_100:
    case CMD_VOLUME_75:
    case CMD_VOLUME_50:
    case CMD_VOLUME_25:
    case CMD_RUN_AHEAD_0:
    case CMD_RUN_AHEAD_1:
    case CMD_RUN_AHEAD_2:
    case CMD_SAVE_SCREENSHOT:
        return 1;
    default:
        return 0;
    }
}

} // namespace

// True for a command of this menu means it was recognised, not that anything changed: a cancelled
// restart also returns true. For other commands the answer is that of RunStatesCommand.
bool RunProgramCommand(UINT command) {
    if (IsMenuCommand(command)) {
        RunCommand(command);
        return true;
    }
    return RunStatesCommand(command);
}
