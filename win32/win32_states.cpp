// Save states and rewind in the Windows program: the States popup of the system menu, the quick
// keys, the four slots of each program in the settings folder (win32/state_slots.h), each shown
// with its picture, time and play time, the automatic states (every few minutes of play and at
// the close, the last three kept, offered at the next start), Undo load, and the rewind history
// that is kept while the game runs and walked back while the rewind key is held.
#include "win32/win32_states.h"

#include <cstring>
#include <ctime>
#include <cwchar>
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
#include "win32/win32_settings.h"
#include "win32/win32_text.h"
#include "win32/win32_title.h"

namespace {

// Far from the other commands' range, multiples of 16 as WM_SYSCOMMAND needs.
constexpr UINT CMD_SAVE_STATE = 0x2000; // + 16 x (slot - 1)
constexpr UINT CMD_LOAD_STATE = 0x2040; // + 16 x (slot - 1)
constexpr UINT CMD_REWIND_HINT = 0x2080;
constexpr UINT CMD_LOAD_AUTO = 0x20A0; // + 16 x (n - 1)
constexpr UINT CMD_UNDO_LOAD = 0x20D0;
constexpr UINT CMD_RESUME = 0x20E0; // + 16 x setting: never, ask, always
constexpr UINT COMMAND_STEP = 16;
// The picture beside a state in the popup, 4:3 as the game is shown.
constexpr int PICTURE_WIDTH = 80;
constexpr int PICTURE_HEIGHT = 60;
constexpr uint64_t FRAME_RATE_MILLIHERTZ = 70086;
constexpr uint64_t REWIND_POLL_MICROS = 5000;
constexpr int MESSAGE_CHARS = 600;
// As long as a screenshot's: a glance at the title bar is enough.
constexpr UINT NOTICE_MILLIS = 2000;
// Shown again at every step back, so that it stays while the key is held and goes soon after.
constexpr UINT REWIND_NOTICE_MILLIS = 1000;

HMENU statesMenu = nullptr;
HMENU resumeMenu = nullptr;
// The pictures shown beside the slots and then the automatic states.
HBITMAP pictures[STATE_SLOTS + AUTO_STATES] = {};
// The machine as it was before the last load, for Undo load; empty when there is none.
std::vector<uint8_t> undoState;
// Frames played since the game started, counted on from a loaded state's play time.
uint64_t playFrames = 0;
uint64_t framesSinceAutoState = 0;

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

std::u16string AutoFile(int n) {
    return AutoStateFile(SlotFolder(), n);
}

uint64_t PlaySeconds() {
    return playFrames * 1000 / FRAME_RATE_MILLIHERTZ;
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

// A state's picture fitted to the popup's box, or nullptr when it has none.
HBITMAP PictureBitmap(const MachineStateSummary& summary) {
    if (summary.pictureWidth < 1 || summary.pictureHeight < 1 ||
        summary.picture.size() != static_cast<size_t>(summary.pictureWidth) *
                                      static_cast<size_t>(summary.pictureHeight)) {
        return nullptr;
    }
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = PICTURE_WIDTH;
    info.bmiHeader.biHeight = -PICTURE_HEIGHT; // rows from the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr || bits == nullptr) {
        return nullptr;
    }
    auto* out = static_cast<uint32_t*>(bits);
    for (int y = 0; y < PICTURE_HEIGHT; y++) {
        int from = y * summary.pictureHeight / PICTURE_HEIGHT;
        for (int x = 0; x < PICTURE_WIDTH; x++) {
            uint32_t pixel = summary.picture[static_cast<size_t>(from) * summary.pictureWidth +
                                             x * summary.pictureWidth / PICTURE_WIDTH];
            out[y * PICTURE_WIDTH + x] = 0xFF000000u | pixel; // opaque
        }
    }
    return bitmap;
}

// Sets a load item of the popup: its text, whether it can be chosen, and its picture.
void SetLoadItem(UINT command, const std::u16string& text, bool enabled, int pictureIndex,
                 HBITMAP picture) {
    ModifyMenuW(statesMenu, command, MF_BYCOMMAND | MF_STRING | (enabled ? 0 : MF_GRAYED), command,
                Wide(text));
    MENUITEMINFOW item = {};
    item.cbSize = sizeof item;
    item.fMask = MIIM_BITMAP;
    item.hbmpItem = picture;
    SetMenuItemInfoW(statesMenu, command, FALSE, &item);
    if (pictures[pictureIndex] != nullptr) {
        DeleteObject(pictures[pictureIndex]);
    }
    pictures[pictureIndex] = picture;
}

// What the popup says of a state file: its text and picture.
struct StateListing {
    bool exists = false;
    bool readable = false;
    bool hasTime = false;
    std::tm made = {};
    MachineStateSummary summary;
};

StateListing ListState(const std::u16string& path) {
    StateListing listing;
    std::vector<uint8_t> bytes;
    listing.exists = ReadWholeFile(path, bytes);
    std::string error;
    listing.readable = listing.exists &&
                       MachineReadStateSummary(bytes.data(), bytes.size(), listing.summary, error);
    __time64_t made = static_cast<__time64_t>(listing.summary.timeMade);
    listing.hasTime = listing.readable && _localtime64_s(&listing.made, &made) == 0;
    return listing;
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

// Writes the machine as the newest automatic state: written beside the others first, then each
// moves one place on and the oldest goes, so that three whole states are there at every moment.
void WriteAutoState() {
    std::vector<uint8_t> bytes;
    MachineSaveState(MachineFrameCount(), static_cast<int64_t>(std::time(nullptr)), bytes,
                     PlaySeconds());
    if (!WriteSlotFile(AutoFile(0), bytes)) {
        ShowTitleNotice(L"The automatic state could not be saved", NOTICE_MILLIS);
        return;
    }
    DeleteFileW(Wide(AutoFile(AUTO_STATES)));
    for (int n = AUTO_STATES; n >= 1; n--) {
        MoveFileExW(Wide(AutoFile(n - 1)), Wide(AutoFile(n)),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }
    framesSinceAutoState = 0;
    UpdateStatesMenu();
}

// Replaces the machine by a state file; the machine before is kept for Undo load. 0 when the
// state was refused (its message shown), the game running on as it was.
int LoadState(const std::vector<uint8_t>& bytes, bool keepUndo) {
    uint64_t frame = 0;
    std::string error;
    MachineStateSummary summary;
    std::string ignored;
    MachineReadStateSummary(bytes.data(), bytes.size(), summary, ignored);
    std::vector<uint8_t> before;
    if (keepUndo) {
        MachineSaveState(MachineFrameCount(), static_cast<int64_t>(std::time(nullptr)), before,
                         PlaySeconds());
    }
    if (!MachinePrepareState(bytes.data(), bytes.size(), &frame, error)) {
        ShowStateMessage(error);
        return 0;
    }
    ApplyPrepared();
    AudioJoin();
    // The history of the game that was left would lead back into it.
    MachineRewindStart();
    MachinePresentPicture();
    playFrames = summary.playSeconds * FRAME_RATE_MILLIHERTZ / 1000;
    framesSinceAutoState = 0;
    if (keepUndo) {
        undoState.swap(before);
    }
    UpdateStatesMenu();
    return 1;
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
    for (int n = 1; n <= AUTO_STATES; n++) {
        AppendMenuW(statesMenu, MF_STRING | MF_GRAYED, CMD_LOAD_AUTO + COMMAND_STEP * (n - 1),
                    Wide(AutoStateItemText(n, nullptr, 0, 0)));
    }
    AppendMenuW(statesMenu, MF_STRING | MF_GRAYED, CMD_UNDO_LOAD, L"Undo load");
    resumeMenu = CreatePopupMenu();
    AppendMenuW(resumeMenu, MF_STRING, CMD_RESUME + COMMAND_STEP * RESUME_NEVER, L"Never");
    AppendMenuW(resumeMenu, MF_STRING, CMD_RESUME + COMMAND_STEP * RESUME_ASK, L"Ask");
    AppendMenuW(resumeMenu, MF_STRING, CMD_RESUME + COMMAND_STEP * RESUME_ALWAYS, L"Always");
    AppendMenuW(statesMenu, MF_STRING | MF_POPUP, reinterpret_cast<UINT_PTR>(resumeMenu),
                L"Continue at start");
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
        StateListing listing = ListState(SlotFile(slot));
        std::u16string text =
            LoadStateItemText(slot, listing.hasTime ? &listing.made : nullptr,
                              listing.exists && !listing.readable, listing.summary.playSeconds);
        SetLoadItem(CMD_LOAD_STATE + COMMAND_STEP * (slot - 1), text, listing.exists, slot - 1,
                    PictureBitmap(listing.summary));
    }
    for (int n = 1; n <= AUTO_STATES; n++) {
        StateListing listing = ListState(AutoFile(n));
        std::u16string text =
            AutoStateItemText(n, listing.hasTime ? &listing.made : nullptr,
                              listing.exists && !listing.readable, listing.summary.playSeconds);
        SetLoadItem(CMD_LOAD_AUTO + COMMAND_STEP * (n - 1), text, listing.exists,
                    STATE_SLOTS + n - 1, PictureBitmap(listing.summary));
    }
    EnableMenuItem(statesMenu, CMD_UNDO_LOAD,
                   MF_BYCOMMAND | (undoState.empty() ? MF_GRAYED : MF_ENABLED));
    CheckMenuRadioItem(resumeMenu, CMD_RESUME, CMD_RESUME + COMMAND_STEP * RESUME_ALWAYS,
                       CMD_RESUME + COMMAND_STEP * static_cast<UINT>(Settings.resume),
                       MF_BYCOMMAND);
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
    for (int n = 1; n <= AUTO_STATES; n++) {
        if (command == CMD_LOAD_AUTO + COMMAND_STEP * (n - 1)) {
            LoadAutoState(n);
            return true;
        }
    }
    if (command == CMD_UNDO_LOAD) {
        UndoLoad();
        return true;
    }
    for (int setting = RESUME_NEVER; setting <= RESUME_ALWAYS; setting++) {
        if (command == CMD_RESUME + COMMAND_STEP * static_cast<UINT>(setting)) {
            Settings.resume = setting;
            SaveSettings();
            UpdateStatesMenu();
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
    MachineSaveState(MachineFrameCount(), static_cast<int64_t>(std::time(nullptr)), bytes,
                     PlaySeconds());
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
    if (LoadState(bytes, true)) {
        ShowSlotNotice(slot, L" loaded");
    }
}

void LoadAutoState(int n) {
    if (!Host.gameRunning) {
        return;
    }
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(AutoFile(n), bytes)) {
        ShowStateMessage("Automatic state " + std::to_string(n) + " is empty.");
        return;
    }
    if (LoadState(bytes, true)) {
        std::wstring text = L"Automatic state " + std::to_wstring(n) + L" loaded";
        ShowTitleNotice(text.c_str(), NOTICE_MILLIS);
    }
}

void UndoLoad() {
    if (!Host.gameRunning || undoState.empty()) {
        return;
    }
    // The machine that is replaced becomes the one to undo to: Undo load twice is no change.
    std::vector<uint8_t> bytes;
    bytes.swap(undoState);
    if (LoadState(bytes, true)) {
        ShowTitleNotice(L"Load undone", NOTICE_MILLIS);
    } else {
        undoState.swap(bytes);
    }
}

void StatesBeforeClose() {
    if (Host.gameRunning && !MachineGameEnded()) {
        WriteAutoState();
    }
}

void OfferToContinue() {
    if (!Host.gameRunning || Settings.resume == RESUME_NEVER) {
        return;
    }
    // The newest of the automatic states (auto0 is one whose turn came while the others moved).
    int newest = -1;
    StateListing chosen;
    for (int n = 0; n <= AUTO_STATES; n++) {
        StateListing listing = ListState(AutoFile(n));
        if (listing.readable &&
            (newest < 0 || listing.summary.timeMade > chosen.summary.timeMade)) {
            newest = n;
            chosen = listing;
        }
    }
    if (newest < 0) {
        return;
    }
    if (Settings.resume == RESUME_ASK) {
        std::wstring text = L"Continue where you left off?\n\nThe game was left";
        if (chosen.hasTime) {
            wchar_t when[64];
            std::wcsftime(when, 64, L" on %Y-%m-%d at %H:%M:%S", &chosen.made);
            text += when;
        }
        if (chosen.summary.playSeconds != 0) {
            std::u16string played = PlayTimeText(chosen.summary.playSeconds);
            text += L", after " + std::wstring(played.begin(), played.end()) + L" of play";
        }
        text += L".\n\nYes goes on from there. No starts the game from its beginning; the state "
                L"stays in the States menu.";
        Host.pauseCount++;
        int answer =
            MessageBoxW(Host.window, text.c_str(), PROGRAM_TITLE, MB_YESNO | MB_ICONQUESTION);
        LeavePause();
        if (answer != IDYES) {
            return;
        }
    }
    std::vector<uint8_t> bytes;
    if (ReadWholeFile(AutoFile(newest), bytes) && LoadState(bytes, true)) {
        ShowTitleNotice(L"Continued where you left off", NOTICE_MILLIS);
    }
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
    playFrames = 0;
    framesSinceAutoState = 0;
}

void StatesAfterFrame() {
    MachineRewindAfterFrame(MachineFrameCount());
    playFrames++;
    framesSinceAutoState++;
    if (framesSinceAutoState * 1000 >=
        static_cast<uint64_t>(Settings.autoStateSeconds) * FRAME_RATE_MILLIHERTZ) {
        WriteAutoState();
    }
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
