// ZUB64.exe: the entry point, the main loop and the host primitives the machine calls.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <mmsystem.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <vector>

#include "audio_out/audio_output.h"
#include "core/host_calls.h"
#include "core/machine_face.h"
#include "win32/resource_ids.h"
#include "win32/settings.h"
#include "win32/win32_audio.h"
#include "win32/win32_controls.h"
#include "win32/win32_files.h"
#include "win32/win32_full_screen.h"
#include "win32/win32_game.h"
#include "win32/win32_game_files.h"
#include "win32/win32_host_state.h"
#include "win32/win32_input.h"
#include "win32/win32_menu.h"
#include "win32/win32_present.h"
#include "win32/win32_settings.h"
#include "win32/win32_states.h"
#include "win32/win32_text.h"
#include "win32/win32_theme.h"
#include "win32/win32_window.h"
#include "win32/window_placement.h"
#include "win32/window_size.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

constexpr wchar_t WINDOW_CLASS[] = L"ZUB64Window";
constexpr uint64_t WAIT_LIMIT_MICROS = 200000;
// While paused the loop only keeps the window alive: 15 ms between passes, in 100 ns units.
constexpr LONGLONG PAUSED_WAIT_100NS = 150000;
constexpr int FATAL_TEXT_CHARS = 300;

// Arms the pacing timer for a relative wait in 100 ns units and waits; 0 when there is no
// timer or it cannot be armed.
int WaitOnPaceTimer(LONGLONG units) {
    if (Host.paceTimer == nullptr) {
        return 0;
    }
    LARGE_INTEGER due;
    due.QuadPart = -units;
    if (!SetWaitableTimerEx(Host.paceTimer, &due, 0, nullptr, nullptr, nullptr, 0)) {
        return 0;
    }
    // The machine keeps its own pace; the sound device asking for more meanwhile only gets
    // what the output has ready.
    HANDLE audio = HostAudioEvent();
    if (audio == nullptr) {
        WaitForSingleObject(Host.paceTimer, INFINITE);
        return 1;
    }
    const HANDLE handles[2] = {Host.paceTimer, audio};
    while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        AudioServiceStream();
    }
    return 1;
}

void DrainMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Later messages stay queued: the loop ends at its next test.
            Host.quitRequested = true;
            return;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void FindSettingsFolder() {
    wchar_t folder[HOST_SETTINGS_PATH_CHARS] = {};
    wchar_t appData[MAX_PATH] = {};
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData))) {
        _snwprintf(folder, HOST_SETTINGS_PATH_CHARS - 1, L"%ls\\ZUB64", appData);
        CreateDirectoryW(folder, nullptr);
    } else {
        std::wstring own = ProgramFolder();
        wcsncpy(folder, own.c_str(), HOST_SETTINGS_PATH_CHARS - 1);
    }
    Utf8FromWide(folder, Host.settingsFolderUtf8, HOST_FOLDER_UTF8_BYTES);
    _snwprintf(Host.settingsPath, HOST_SETTINGS_PATH_CHARS - 1, L"%ls\\ZUB64.ini", folder);
}

// An embedded game pack (GAME_PACK_RESOURCE, RT_RCDATA) makes the program self-contained.
int OpenEmbeddedGame(HINSTANCE instance) {
    HRSRC resource = FindResourceW(instance, MAKEINTRESOURCEW(GAME_PACK_RESOURCE), RT_RCDATA);
    if (resource == nullptr) {
        return 0;
    }
    HGLOBAL loaded = LoadResource(instance, resource);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    DWORD size = SizeofResource(instance, resource);
    if (bytes == nullptr || size == 0) {
        return 0;
    }
    if (!MachineUseGamePack(static_cast<const uint8_t*>(bytes), size)) {
        return 0;
    }
    std::strcpy(Host.gameFolderUtf8, ".");
    return 1;
}

int RegisterWindowClass(HINSTANCE instance) {
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = 0;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon =
        static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(ICON_RESOURCE), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    windowClass.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(ICON_RESOURCE),
                                                        IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                        GetSystemMetrics(SM_CYSMICON), 0));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = nullptr; // the painting clears the borders itself
    windowClass.lpszClassName = WINDOW_CLASS;
    return RegisterClassExW(&windowClass) != 0;
}

BOOL CALLBACK CollectWorkArea(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) {
        const RECT& work = info.rcWork;
        reinterpret_cast<std::vector<ScreenRect>*>(list)->push_back(
            ScreenRect{work.left, work.top, work.right, work.bottom});
    }
    return TRUE;
}

// The place the window had when it last closed, if it is still a good one.
int SavedWindowPlacement(WindowPlacementSetting* placement) {
    std::wstring text = ReadSettingString(L"WindowPlacement");
    WindowPlacementSetting saved;
    if (!ParsePlacement(reinterpret_cast<const char16_t*>(text.c_str()), &saved)) {
        return 0;
    }
    std::vector<ScreenRect> workAreas;
    EnumDisplayMonitors(nullptr, nullptr, CollectWorkArea, reinterpret_cast<LPARAM>(&workAreas));
    if (!PlacementUsable(saved, workAreas.data(), static_cast<int>(workAreas.size()))) {
        return 0;
    }
    *placement = saved;
    return 1;
}

HWND CreateMainWindow(HINSTANCE instance, int* maximised) {
    WindowPlacementSetting saved;
    if (SavedWindowPlacement(&saved)) {
        *maximised = saved.maximised;
        return CreateWindowExW(0, WINDOW_CLASS, PROGRAM_TITLE, WS_OVERLAPPEDWINDOW, saved.left,
                               saved.top, saved.width, saved.height, nullptr, nullptr, instance,
                               nullptr);
    }
    *maximised = 0;
    UINT dpi = GetDpiForSystem();
    RECT workArea = {0, 0, 0, 0};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
    ClientSize client =
        InitialClientSize(static_cast<int32_t>(dpi), workArea.bottom - workArea.top);
    RECT outer = {0, 0, client.width, client.height};
    AdjustWindowRectExForDpi(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
    return CreateWindowExW(0, WINDOW_CLASS, PROGRAM_TITLE, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                           CW_USEDEFAULT, outer.right - outer.left, outer.bottom - outer.top,
                           nullptr, nullptr, instance, nullptr);
}

void ShowFatalGameText() {
    const char* text = GameFatalText();
    if (text == nullptr) {
        return;
    }
    // The game prints in its own code page, not UTF-8.
    wchar_t wide[FATAL_TEXT_CHARS + 1] = {};
    int length = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, FATAL_TEXT_CHARS);
    if (length == 0) {
        MultiByteToWideChar(CP_ACP, 0, text, FATAL_TEXT_CHARS, wide, FATAL_TEXT_CHARS);
    }
    wide[FATAL_TEXT_CHARS] = L'\0';
    MessageBoxW(Host.window, wide, PROGRAM_TITLE, MB_ICONWARNING);
}

// The settings folder that cannot keep the game's saves, until the user has been told: between
// frames, as every message box is, never from inside the machine.
std::string savesNotKeptFolder;
int savesNotKeptPending = 0;

void ShowSavesNotKept() {
    if (!savesNotKeptPending) {
        return;
    }
    savesNotKeptPending = 0;
    std::wstring text =
        savesNotKeptFolder.empty()
            ? std::wstring(L"The game's saves cannot be kept: there is no settings folder.")
            : L"The game's saves cannot be kept: the settings folder\n" +
                  WideFromUtf8(savesNotKeptFolder.c_str(), MESSAGE_TEXT_CHARS) +
                  L"\ncannot be written.";
    Host.pauseCount++;
    MessageBoxW(Host.window, text.c_str(), PROGRAM_TITLE, MB_ICONWARNING);
    LeavePause();
}

void RunMainLoop() {
    while (!Host.quitRequested) {
        ShowSavesNotKept();
        int paused = !Host.gameRunning || Host.pauseCount != 0 || IsIconic(Host.window) ||
                     (Host.inactive && Settings.pauseInactive);
        if (paused) {
            PollGamepad();
            DrainMessages();
            if (!WaitOnPaceTimer(PAUSED_WAIT_100NS)) {
                Sleep(15);
            }
            continue;
        }
        if (RewindInProgress()) {
            StatesRewindStep();
            continue;
        }
        if (MachineRunAhead(Settings.runAhead) == 0 && MachineGameEnded()) {
            if (Host.quitRequested) {
                break;
            }
            ShowFatalGameText();
            Host.quitRequested = true;
            break;
        }
        StatesAfterFrame();
    }
}

} // namespace

uint64_t HostNowMicroseconds() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    double micros =
        static_cast<double>(now.QuadPart) * 1000000.0 / static_cast<double>(Host.counterFrequency);
    return static_cast<uint64_t>(micros);
}

void HostWaitMicroseconds(uint64_t waitMicros) {
    if (waitMicros > WAIT_LIMIT_MICROS) {
        waitMicros = WAIT_LIMIT_MICROS;
    }
    if (!WaitOnPaceTimer(static_cast<LONGLONG>(waitMicros) * 10)) {
        Sleep(static_cast<DWORD>(waitMicros / 1000));
    }
}

void HostPumpMessages() {
    PollGamepad();
    DrainMessages();
}

int HostQuitRequested() {
    return Host.quitRequested;
}

const char* HostGameFolder() {
    return Host.gameFolderUtf8;
}

const char* HostSettingsFolder() {
    return Host.settingsFolderUtf8;
}

void HostSavesNotKept(const char* folder) {
    savesNotKeptFolder = folder;
    savesNotKeptPending = 1;
}

void ShowInternalError(const char* text) {
    std::wstring wide = WideFromUtf8(text, MESSAGE_TEXT_CHARS);
    MessageBoxW(Host.window, wide.c_str(), L"ZUB! - internal error", MB_ICONERROR);
    ExitProcess(EXIT_INTERNAL_ERROR);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    Host.argv = CommandLineToArgvW(GetCommandLineW(), &Host.argc);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    Host.counterFrequency = frequency.QuadPart;
    timeBeginPeriod(1);
    Host.paceTimer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                            TIMER_ALL_ACCESS);
    if (Host.paceTimer == nullptr) {
        Host.paceTimer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
    }

    FindSettingsFolder();
    UseWin32FileLayer();
    ReadStartupSettings();
    ReadControlsSettings();

    if (!OpenEmbeddedGame(instance)) {
        const wchar_t* folder = nullptr;
        if (Host.argv != nullptr && Host.argc > 1 && Host.argv[1][0] != L'\0') {
            folder = Host.argv[1];
        }
        if (!LocateGameFolder(folder)) {
            return EXIT_CANNOT_START;
        }
    }

    ApplyThemeToWindow(false);
    RegisterWindowClass(instance);
    int maximised = 0;
    Host.window = CreateMainWindow(instance, &maximised);
    if (Host.window == nullptr) {
        return EXIT_CANNOT_START;
    }
    ApplyThemeToWindow(false);
    BuildSystemMenu();
    // Before the window is first shown: a window may be made again to take a swap chain, and
    // what that brings about is over before the window takes its place.
    StartPresenter();
    DrainMessages();
    // A window closed maximised opens maximised, unless it was asked to start otherwise; its
    // placement says so before it is first shown, so that it never shows at its normal size.
    if (maximised &&
        (showCommand == SW_SHOWNORMAL || showCommand == SW_SHOWDEFAULT || showCommand == SW_SHOW)) {
        WINDOWPLACEMENT placement = {};
        placement.length = sizeof placement;
        GetWindowPlacement(Host.window, &placement);
        placement.showCmd = SW_SHOWMAXIMIZED;
        SetWindowPlacement(Host.window, &placement);
    } else {
        ShowWindow(Host.window, showCommand);
    }
    UpdateWindow(Host.window);
    ReportSettingsWriteFailure();
    ReportDamagedControls();
    if (ReadFullScreenSetting()) {
        SetFullScreen(true);
        UpdateMenuChecks();
    }

    HostAudioOpen();
    AudioSetMute(Settings.mute);
    AudioSetVolume(Settings.volumePercent);
    if (!StartGame()) {
        return EXIT_CANNOT_START;
    }
    LocateAmigaDisk();
    if (Settings.amigaSound) {
        // Without a disk image the Amiga music falls back to the DOS sound for this run; the
        // file keeps the choice.
        Settings.amigaSound = MachineAmigaMusicLoaded();
    }
    MachineSetAmigaMusic(Settings.amigaSound ? 1 : 0);
    UpdateMenuChecks();
    OfferToContinue();

    RunMainLoop();
    // Closed during play: the game goes on from here at the next start.
    StatesBeforeClose();
    // The game's files take their places while the window can still say when one cannot.
    MachineCloseGameFiles();
    ShowSavesNotKept();

    SaveWindowPlacement();
    AudioClose();
    DestroyWindow(Host.window);
    LocalFree(Host.argv);
    return 0;
}
