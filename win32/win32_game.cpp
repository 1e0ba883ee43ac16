// Starting the game, at launch and on the user's request.
#include "win32/win32_game.h"

#include <string>

#include "core/machine_face.h"
#include "win32/win32_host_state.h"
#include "win32/win32_input.h"
#include "win32/win32_states.h"
#include "win32/win32_text.h"

// Held keys are let go before the restart. gameRunning is cleared first and set again only on
// success, so a failed restart leaves it false, even if a game ran before.
bool StartGame() {
    ReleaseAllKeys();
    Host.gameRunning = false;
    std::string message;
    if (MachineStart(message)) {
        Host.gameRunning = true;
        StatesMachineStarted();
        return true;
    }
    std::wstring wide = WideFromUtf8(message.c_str(), MESSAGE_TEXT_CHARS);
    MessageBoxW(Host.window, wide.c_str(), PROGRAM_TITLE, MB_ICONERROR);
    return false;
}
