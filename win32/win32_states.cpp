// Save states and rewind in the Windows program: the States popup of the system menu, the quick
// keys, the four slots of each program in the settings folder (win32/state_slots.h), and the
// rewind history that is kept while the game runs and walked back while the rewind key is held.
#include "win32/win32_states.h"

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "audio_out/audio_output.h"
#include "core/host_calls.h"
#include "core/machine_face.h"
#include "win32/controls.h"
#include "win32/key_map.h"
#include "win32/settings.h"
#include "win32/state_slots.h"
#include "win32/win32_game_files.h"
#include "win32/win32_host_state.h"
#include "win32/win32_text.h"
#include "win32/win32_title.h"

namespace {

// Far from the other commands' range, multiples of 16 as WM_SYSCOMMAND needs.
constexpr UINT CMD_SAVE_STATE = 0x2000; // + 16 x (slot - 1)
constexpr UINT CMD_LOAD_STATE = 0x2040; // + 16 x (slot - 1)
constexpr UINT CMD_REWIND_HINT = 0x2080;
constexpr UINT COMMAND_STEP = 16;
constexpr uint64_t REWIND_POLL_MICROS = 5000;
constexpr int MESSAGE_CHARS = 600;
// As long as a screenshot's: a glance at the title bar is enough.
constexpr UINT NOTICE_MILLIS = 2000;
// Shown again at every step back, so that it stays while the key is held and goes soon after.
constexpr UINT REWIND_NOTICE_MILLIS = 1000;

HMENU statesMenu = nullptr;

struct RewindControl {
    bool keyHeld = false;
    bool padHeld = false;
    bool active = false; // the game stands and goes back
    uint64_t lastStepMicros = 0;
};

RewindControl rewinding;

std::u16string SlotFolder() {
    std::wstring settings = WideFromUtf8(Host.settingsFolderUtf8, HOST_WIDE_PATH_CHARS);
    return StateSlotFolder(std::u16string(settings.begin(), settings.end()),
                           MachineProgramIdentity());
}

std::u16string SlotFile(int slot) {
    return StateSlotFile(SlotFolder(), slot);
}

int ReadWholeFile(const std::u16string& path, std::vector<uint8_t>& bytes) {
    HANDLE file = CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 0;
    }
    int ok = 0;
    LARGE_INTEGER size;
    // A state is a few dozen kilobytes; anything beyond 64 MB is no state of ours.
    if (GetFileSizeEx(file, &size) && size.QuadPart >= 0 && size.QuadPart < (64 << 20)) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD got = 0;
        ok = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) &&
             got == bytes.size();
    }
    CloseHandle(file);
    return ok;
}

// Writes a state beside its slot file and renames it into place, so that a slot always holds a
// whole state: the old one until the new one is complete.
int WriteSlotFile(const std::u16string& path, const std::vector<uint8_t>& bytes) {
    std::u16string folder = SlotFolder();
    std::wstring settings = WideFromUtf8(Host.settingsFolderUtf8, HOST_WIDE_PATH_CHARS);
    CreateDirectoryW((settings + L"\\states").c_str(), nullptr);
    CreateDirectoryW(Wide(folder), nullptr);
    std::u16string partial = path + u".part";
    HANDLE file = CreateFileW(Wide(partial), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 0;
    }
    DWORD written = 0;
    int ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
             written == bytes.size() && FlushFileBuffers(file);
    CloseHandle(file);
    if (ok) {
        ok = MoveFileExW(Wide(partial), Wide(path),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
    if (!ok) {
        DeleteFileW(Wide(partial));
    }
    return ok;
}

std::string Utf8(const std::u16string& text) {
    char buffer[HOST_FOLDER_UTF8_BYTES * 2];
    return Utf8FromWide(Wide(text), buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

void ShowSlotNotice(int slot, const wchar_t* what) {
    std::wstring text = L"State " + std::to_wstring(slot) + what;
    ShowTitleNotice(text.c_str(), NOTICE_MILLIS);
}

void ShowStateMessage(const std::string& text) {
    std::wstring wide = WideFromUtf8(text.c_str(), MESSAGE_CHARS);
    Host.pauseCount++;
    MessageBoxW(Host.window, wide.c_str(), PROGRAM_TITLE, MB_ICONWARNING);
    LeavePause();
}

// The keys of the run that was replaced are let go: the host forgets what it held, and the new
// machine's keyboard releases what it last had down. A key still held repeats and comes back, a
// controller button still held at the next poll.
void SettleKeysAfterJump() {
    KeyEvent released[HELD_KEY_COUNT];
    ReleaseHeldKeys(released);
    ControlsReleaseAll(released);
    MachineReleaseKeys();
}

void ApplyPrepared() {
    if (MachinePreparedStateWantsAmigaMusic() && !MachineAmigaMusicLoaded()) {
        LocateAmigaDisk();
    }
    MachineApplyPreparedState();
    SettleKeysAfterJump();
}

void FinishRewind() {
    rewinding.active = false;
    SettleKeysAfterJump();
    AudioJoin();
    AudioSetMute(EffectiveMute(Host.inactive));
}

void UpdateRewindHold() {
    bool held = rewinding.keyHeld || rewinding.padHeld;
    if (held && !rewinding.active && Host.gameRunning) {
        rewinding.active = true;
        rewinding.lastStepMicros = 0;
        AudioSetMute(1);
    }
}

// One step back: the newest snapshot left replaces the machine and is shown.
void RewindOneStep() {
    const int stepped = MachineRewindStep();
    if (stepped == 0) {
        // As far back as the history goes: the picture stays.
        ShowTitleNotice(L"Rewinding: nothing earlier is kept", REWIND_NOTICE_MILLIS);
        return;
    }
    if (stepped < 0) {
        ShowTitleNotice(L"Rewinding stopped: its history could not be read", REWIND_NOTICE_MILLIS);
        return;
    }
    MachinePresentPicture();
    ShowTitleNotice(L"Rewinding", REWIND_NOTICE_MILLIS);
}

} // namespace

void AppendStatesMenu(HMENU menu) {
    statesMenu = CreatePopupMenu();
    for (int slot = 1; slot <= STATE_SLOTS; slot++) {
        AppendMenuW(statesMenu, MF_STRING, CMD_SAVE_STATE + COMMAND_STEP * (slot - 1),
                    Wide(SaveStateItemText(slot)));
    }
    AppendMenuW(statesMenu, MF_SEPARATOR, 0, nullptr);
    for (int slot = 1; slot <= STATE_SLOTS; slot++) {
        AppendMenuW(statesMenu, MF_STRING | MF_GRAYED, CMD_LOAD_STATE + COMMAND_STEP * (slot - 1),
                    Wide(LoadStateItemText(slot, nullptr, 0)));
    }
    AppendMenuW(statesMenu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(statesMenu, MF_STRING | MF_GRAYED, CMD_REWIND_HINT, Wide(RewindItemText()));
    AppendMenuW(menu, MF_STRING | MF_POPUP, reinterpret_cast<UINT_PTR>(statesMenu), L"States");
    UpdateStatesMenu();
}

void UpdateStatesMenu() {
    if (statesMenu == nullptr) {
        return;
    }
    for (int slot = 1; slot <= STATE_SLOTS; slot++) {
        std::vector<uint8_t> bytes;
        int exists = ReadWholeFile(SlotFile(slot), bytes);
        int64_t timeMade = 0;
        std::string error;
        int readable = exists && MachineReadStateTime(bytes.data(), bytes.size(), &timeMade, error);
        std::tm local = {};
        __time64_t made = static_cast<__time64_t>(timeMade);
        int hasTime = readable && _localtime64_s(&local, &made) == 0;
        std::u16string text =
            LoadStateItemText(slot, hasTime ? &local : nullptr, exists && !readable);
        UINT command = CMD_LOAD_STATE + COMMAND_STEP * (slot - 1);
        ModifyMenuW(statesMenu, command, MF_BYCOMMAND | MF_STRING | (exists ? 0 : MF_GRAYED),
                    command, Wide(text));
    }
}

bool RunStatesCommand(UINT command) {
    for (int slot = 1; slot <= STATE_SLOTS; slot++) {
        if (command == CMD_SAVE_STATE + COMMAND_STEP * (slot - 1)) {
            SaveStateSlot(slot);
            return true;
        }
        if (command == CMD_LOAD_STATE + COMMAND_STEP * (slot - 1)) {
            LoadStateSlot(slot);
            return true;
        }
    }
    return command == CMD_REWIND_HINT;
}

void SaveStateSlot(int slot) {
    if (!Host.gameRunning) {
        return;
    }
    std::vector<uint8_t> bytes;
    MachineSaveState(MachineFrameCount(), static_cast<int64_t>(std::time(nullptr)), bytes);
    std::u16string path = SlotFile(slot);
    if (WriteSlotFile(path, bytes)) {
        ShowSlotNotice(slot, L" saved");
    } else {
        ShowStateMessage("The state could not be saved to " + Utf8(path) + ".");
    }
    UpdateStatesMenu();
}

void LoadStateSlot(int slot) {
    if (!Host.gameRunning) {
        return;
    }
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(SlotFile(slot), bytes)) {
        ShowStateMessage("Save state " + std::to_string(slot) + " is empty.");
        return;
    }
    uint64_t frame = 0;
    std::string error;
    if (!MachinePrepareState(bytes.data(), bytes.size(), &frame, error)) {
        ShowStateMessage(error);
        return;
    }
    ApplyPrepared();
    AudioJoin();
    // The history of the game that was left would lead back into it.
    MachineRewindStart();
    MachinePresentPicture();
    ShowSlotNotice(slot, L" loaded");
}

void RewindKey(bool held) {
    rewinding.keyHeld = held;
    UpdateRewindHold();
}

void RewindPad(bool held) {
    rewinding.padHeld = held;
    UpdateRewindHold();
}

bool RewindInProgress() {
    return rewinding.active;
}

void StatesMachineStarted() {
    MachineRewindStart();
}

void StatesAfterFrame() {
    MachineRewindAfterFrame(MachineFrameCount());
}

void StatesRewindStep() {
    HostPumpMessages();
    if (!(rewinding.keyHeld || rewinding.padHeld) || !Host.gameRunning) {
        FinishRewind();
        return;
    }
    uint64_t now = HostNowMicroseconds();
    // While the rewind key is held, one snapshot (a quarter second of play) goes by every
    // quarter second: the game goes back at about the speed it went forward.
    const uint64_t stepMicros = 1000000 / MachineRewindSnapshotsPerSecond();
    if (rewinding.lastStepMicros == 0 || now - rewinding.lastStepMicros >= stepMicros) {
        rewinding.lastStepMicros = now;
        RewindOneStep();
    }
    HostWaitMicroseconds(REWIND_POLL_MICROS);
}
