/*
 * Gives the host a length check for its folders and, from the last DOS text, the exit code of an
 * ended game.
 */
#include "core/host_session.h"

#include <cstring>

#include "dos/dos_services.h"
#include "machine/frame_step.h"

int HostFoldersFit(const char* gameFolder, const char* settingsFolder) {
    return std::strlen(gameFolder) <= HOST_FOLDER_BYTES_MAX &&
           std::strlen(settingsFolder) <= HOST_FOLDER_BYTES_MAX;
}

// Null until the game has ended, whatever the text says.
const char* GameFatalText() {
    const char* text = LastDosText();
    if (!GameEnded() || std::strstr(text, "FATAL") == nullptr) {
        return nullptr;
    }
    return text;
}

int GameExitCode() {
    return GameFatalText() != nullptr ? EXIT_GAME_FATAL : EXIT_GAME_ENDED;
}
