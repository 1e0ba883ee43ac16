// Save states and rewind in the Windows program: the States popup of the system menu, the quick
// keys, the four slots of each program in the settings folder (win32/state_slots.h), and the
// rewind history that is kept while the game runs and walked back while the rewind key is held.
#include "win32/win32_host.h"

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "amiga/tfmx.h"
#include "devices/keyboard.h"
#include "machine/frame_step.h"
#include "machine/host_interface.h"
#include "machine/machine_start.h"
#include "sound/audio_mixer.h"
#include "state/machine_state.h"
#include "state/rewind.h"
#include "state/state_file.h"
#include "win32/key_map.h"
#include "win32/settings.h"
#include "win32/state_slots.h"

namespace {

// Far from the other commands' range, multiples of 16 as WM_SYSCOMMAND needs.
constexpr UINT CMD_SAVE_STATE = 0x2000; // + 16 x (slot - 1)
constexpr UINT CMD_LOAD_STATE = 0x2040; // + 16 x (slot - 1)
constexpr UINT CMD_REWIND_HINT = 0x2080;
constexpr UINT COMMAND_STEP = 16;
// While the rewind key is held, one snapshot (a quarter second of play) goes by every quarter
// second: the game goes back at about the speed it went forward.
constexpr uint64_t REWIND_STEP_MICROS = 1000000 / REWIND_SNAPSHOTS_PER_SECOND;
constexpr uint64_t REWIND_POLL_MICROS = 5000;
constexpr int MESSAGE_CHARS = 600;

HMENU statesMenu = nullptr;

struct RewindControl {
    int keyHeld = 0;
    int padHeld = 0;
    int active = 0; // the game stands and goes back
    uint64_t lastStepMicros = 0;
};

RewindControl rewinding;

const wchar_t* Wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

std::u16string SlotFolder() {
    std::wstring settings = WideFromUtf8(Host.settingsFolderUtf8, HOST_WIDE_PATH_CHARS);
    return StateSlotFolder(std::u16string(settings.begin(), settings.end()),
                           MachineProgram.identity);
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

void ShowStateMessage(const std::string& text) {
    std::wstring wide = WideFromUtf8(text.c_str(), MESSAGE_CHARS);
    Host.pauseCount++;
    MessageBoxW(Host.window, wide.c_str(), L"ZUB!", MB_ICONWARNING);
    LeavePause();
}

// The keys of the run that was replaced are let go: the host forgets what it held, and the new
// machine's keyboard releases what it last had down. A key still held repeats and comes back.
void SettleKeysAfterJump() {
    KeyEvent released[HELD_KEY_COUNT];
    ReleaseHeldKeys(released);
    KeyRingReleaseDown();
}

void ApplyPrepared(MachineStatePrepared& prepared) {
    if (MachineStateWantsAmigaMusic(prepared) && !AmigaMusicLoaded()) {
        LocateAmigaDisk();
    }
    MachineStateApply(prepared);
    SettleKeysAfterJump();
}

void FinishRewind() {
    rewinding.active = 0;
    SettleKeysAfterJump();
    AudioJoin();
    AudioSetMute(EffectiveMute(Host.inactive));
}

void UpdateRewindHold() {
    int held = rewinding.keyHeld || rewinding.padHeld;
    if (held && !rewinding.active && Host.gameRunning) {
        rewinding.active = 1;
        rewinding.lastStepMicros = 0;
        AudioSetMute(1);
    }
}

// One step back: the newest snapshot left replaces the machine and is shown.
void RewindOneStep() {
    std::vector<uint8_t> image;
    uint64_t frame = 0;
    if (!RewindTakeBack(image, &frame)) {
        return; // as far back as the history goes: the picture stays
    }
    MachineStatePrepared prepared;
    std::string error;
    if (!MachineStatePrepare(std::move(image), prepared, error)) {
        RewindReset(Rewind.limitBytes);
        return;
    }
    MachineStateApply(prepared);
    PresentMachinePicture();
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
        StateFileInfo info;
        std::string error;
        int readable = exists && StateFileReadInfo(bytes.data(), bytes.size(), info, error);
        std::tm local = {};
        __time64_t made = static_cast<__time64_t>(info.timeMade);
        int hasTime = readable && _localtime64_s(&local, &made) == 0;
        std::u16string text =
            LoadStateItemText(slot, hasTime ? &local : nullptr, exists && !readable);
        UINT command = CMD_LOAD_STATE + COMMAND_STEP * (slot - 1);
        ModifyMenuW(statesMenu, command, MF_BYCOMMAND | MF_STRING | (exists ? 0 : MF_GRAYED),
                    command, Wide(text));
    }
}

int RunStatesCommand(UINT command) {
    for (int slot = 1; slot <= STATE_SLOTS; slot++) {
        if (command == CMD_SAVE_STATE + COMMAND_STEP * (slot - 1)) {
            SaveStateSlot(slot);
            return 1;
        }
        if (command == CMD_LOAD_STATE + COMMAND_STEP * (slot - 1)) {
            LoadStateSlot(slot);
            return 1;
        }
    }
    return command == CMD_REWIND_HINT;
}

void SaveStateSlot(int slot) {
    if (!Host.gameRunning) {
        return;
    }
    std::vector<uint8_t> bytes;
    StateFileEncode(MachineClock.frameCount, static_cast<int64_t>(std::time(nullptr)), bytes);
    std::u16string path = SlotFile(slot);
    if (!WriteSlotFile(path, bytes)) {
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
    MachineStatePrepared prepared;
    StateFileInfo info;
    std::string error;
    if (!StateFileDecode(bytes.data(), bytes.size(), prepared, info, error)) {
        ShowStateMessage(error);
        return;
    }
    ApplyPrepared(prepared);
    AudioJoin();
    // The history of the game that was left would lead back into it.
    RewindReset(REWIND_DEFAULT_LIMIT_BYTES);
    PresentMachinePicture();
}

void RewindKey(int held) {
    rewinding.keyHeld = held;
    UpdateRewindHold();
}

void RewindPad(int held) {
    rewinding.padHeld = held;
    UpdateRewindHold();
}

int RewindInProgress() {
    return rewinding.active;
}

void StatesMachineStarted() {
    RewindReset(REWIND_DEFAULT_LIMIT_BYTES);
}

void StatesAfterFrame() {
    if (RewindSnapshotDue(MachineClock.frameCount)) {
        RewindTake(MachineClock.frameCount);
    }
}

void StatesRewindStep() {
    HostPumpMessages();
    if (!(rewinding.keyHeld || rewinding.padHeld) || !Host.gameRunning) {
        FinishRewind();
        return;
    }
    uint64_t now = HostNowMicroseconds();
    if (rewinding.lastStepMicros == 0 || now - rewinding.lastStepMicros >= REWIND_STEP_MICROS) {
        rewinding.lastStepMicros = now;
        RewindOneStep();
    }
    HostWaitMicroseconds(REWIND_POLL_MICROS);
}
