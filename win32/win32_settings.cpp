// ZUB64.ini: the settings read at start and written on every change.
#include "win32/win32_settings.h"

#include <cwchar>
#include <string>

#include "win32/settings.h"
#include "win32/win32_host_state.h"

namespace {

constexpr wchar_t SECTION[] = L"ZUB64";

// A settings file made by the profile functions themselves would be in the ANSI code page,
// where a game folder with characters outside it cannot be stored. One that starts as UTF-16
// with its byte-order mark stays UTF-16.
void CreateUnicodeSettingsFile() {
    HANDLE file = CreateFileW(Host.settingsPath, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return; // it exists already (or cannot be made: the profile functions will say)
    }
    const uint8_t byteOrderMark[2] = {0xFF, 0xFE};
    DWORD written = 0;
    WriteFile(file, byteOrderMark, sizeof byteOrderMark, &written, nullptr);
    CloseHandle(file);
}

// A settings file that cannot be written (a folder by that name, a read-only file) loses every
// change; the user hears of it once, and the program runs on.
struct SettingsFileState {
    int writeFailed = 0;
    int reported = 0;
};

SettingsFileState SettingsFile;

int WriteIniString(const wchar_t* section, const wchar_t* key, const wchar_t* value) {
    CreateUnicodeSettingsFile();
    if (WritePrivateProfileStringW(section, key, value, Host.settingsPath)) {
        return 1;
    }
    SettingsFile.writeFailed = 1;
    return 0;
}

uint32_t ReadProfileInt(const char16_t* key, uint32_t defaultValue) {
    return GetPrivateProfileIntW(SECTION, reinterpret_cast<const wchar_t*>(key),
                                 static_cast<INT>(defaultValue), Host.settingsPath);
}

int WriteProfileString(const char16_t* key, const char16_t* value) {
    return WriteIniString(SECTION, reinterpret_cast<const wchar_t*>(key),
                          reinterpret_cast<const wchar_t*>(value));
}

} // namespace

std::wstring ReadSettingString(const wchar_t* key) {
    wchar_t value[HOST_WIDE_PATH_CHARS] = {};
    GetPrivateProfileStringW(SECTION, key, L"", value, HOST_WIDE_PATH_CHARS, Host.settingsPath);
    return value;
}

void ReadStartupSettings() {
    ReadSettings(ReadProfileInt);
    std::wstring renderer = ReadSettingString(L"Renderer");
    std::wstring pacing = ReadSettingString(L"Pacing");
    ReadTextSettings(reinterpret_cast<const char16_t*>(renderer.c_str()),
                     reinterpret_cast<const char16_t*>(pacing.c_str()));
}

bool ReadFullScreenSetting() {
    return ReadProfileInt(u"FullScreen", 0) != 0;
}

void SaveSettings() {
    WriteSettings(WriteProfileString, Host.fullScreen);
    ReportSettingsWriteFailure();
}

void WriteSettingString(const wchar_t* key, const wchar_t* value, const wchar_t* section) {
    WriteIniString(section, key, value);
    ReportSettingsWriteFailure();
}

void ReportSettingsWriteFailure() {
    // Before the window there is no one to tell yet; at the end there is no run to go on with.
    if (!SettingsFile.writeFailed || SettingsFile.reported || Host.window == nullptr ||
        Host.quitRequested) {
        return;
    }
    SettingsFile.reported = 1;
    wchar_t text[HOST_SETTINGS_PATH_CHARS + 160] = {};
    _snwprintf(text, HOST_SETTINGS_PATH_CHARS + 159,
               L"The settings cannot be saved: %ls cannot be written.\n\nChanges are kept until "
               L"the program ends.",
               Host.settingsPath);
    Host.pauseCount++;
    MessageBoxW(Host.window, text, PROGRAM_TITLE, MB_ICONWARNING);
    LeavePause();
}
