// The switch between DOS and Amiga sound, which needs the Amiga disk image.
#include "win32/win32_music.h"

#include "core/machine_face.h"
#include "win32/settings.h"
#include "win32/win32_game_files.h"
#include "win32/win32_host_state.h"
#include "win32/win32_menu.h"
#include "win32/win32_settings.h"

namespace {} // namespace

// Turning the Amiga sound on needs its music loaded: LocateAmigaDisk is tried first, then the
// player is asked, and if the music is still missing the choice becomes DOS sound. pauseCount
// stays raised through question and picker. The outcome is then applied, saved and shown in the
// menu.
void SetAmigaSound(bool on) {
    if (on && !MachineAmigaMusicLoaded()) {
        LocateAmigaDisk();
        if (!MachineAmigaMusicLoaded()) {
            Host.pauseCount++;
            if (MessageBoxW(Host.window,
                            L"The Amiga sound needs the ZUB! Amiga disk image (an .adf "
                            L"file).\n\nLocate it now?",
                            PROGRAM_TITLE, MB_OKCANCEL | MB_ICONQUESTION) == IDOK) {
                PickAmigaDisk(Host.window);
            }
            LeavePause();
        }
        if (!MachineAmigaMusicLoaded()) {
            on = false;
        }
    }
    ChooseAmigaSound(on);
    MachineSetAmigaMusic(on ? 1 : 0);
    SaveSettings();
    UpdateMenuChecks();
}
