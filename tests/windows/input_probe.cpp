// zubinputprobe.dll: loaded into a running ZUB64.exe by zubinput.exe (a message hook), it
// watches what the program asks of the window manager for its title bar. It redirects the
// program's import of DwmSetWindowAttribute to a recorder, tells the window that the Windows
// colour setting changed (as Windows tells every top-level window when the user switches
// between light and dark) and
// writes every call it saw, one line each: "main" or "other" (which window), the attribute
// and the 4-byte value, into zubinputprobe.dll.theme.txt beside itself.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr WPARAM PROBE_MARKER = 0x5A554237; // "ZUB7"

using DwmSetWindowAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);

HMODULE self = nullptr;
DwmSetWindowAttributeFn original = nullptr;
HWND mainWindow = nullptr;
std::string seen;

HRESULT WINAPI RecordAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size) {
    char line[96];
    DWORD v = 0;
    if (value != nullptr && size >= sizeof v) {
        std::memcpy(&v, value, sizeof v);
    }
    std::snprintf(line, sizeof line, "%s %lu %lu\n", window == mainWindow ? "main" : "other",
                  static_cast<unsigned long>(attribute), static_cast<unsigned long>(v));
    seen += line;
    return original != nullptr ? original(window, attribute, value, size) : S_OK;
}

// Points the program's import of DwmSetWindowAttribute at RecordAttribute.
int RedirectImport() {
    if (original != nullptr) {
        return 1;
    }
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
    for (; import->Name != 0; import++) {
        if (_stricmp(reinterpret_cast<char*>(base + import->Name), "dwmapi.dll") != 0) {
            continue;
        }
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
        for (; names->u1.AddressOfData != 0; names++, slots++) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<char*>(byName->Name), "DwmSetWindowAttribute") != 0) {
                continue;
            }
            DWORD old = 0;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old);
            original = reinterpret_cast<DwmSetWindowAttributeFn>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(&RecordAttribute);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
            return 1;
        }
    }
    return 0;
}

BOOL CALLBACK TellColourSetChanged(HWND window, LPARAM) {
    SendMessageW(window, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
    return TRUE;
}

void ProbeTheme(HWND window) {
    mainWindow = window;
    seen.clear();
    if (!RedirectImport()) {
        seen = "no import of DwmSetWindowAttribute\n";
    } else {
        // Windows tells every top-level window: the main window and an open About box.
        EnumThreadWindows(GetCurrentThreadId(), TellColourSetChanged, 0);
        if (seen.empty()) {
            seen = "no call\n";
        }
    }
    wchar_t path[MAX_PATH + 16] = {};
    GetModuleFileNameW(self, path, MAX_PATH);
    std::wstring target = std::wstring(path) + L".theme.txt";
    std::wstring partial = target + L".part";
    std::FILE* out = _wfopen(partial.c_str(), L"wb");
    if (out == nullptr) {
        return;
    }
    std::fputs(seen.c_str(), out);
    std::fclose(out);
    MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
}

} // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK
    InputProbeHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && wParam == PM_REMOVE) {
        MSG* message = reinterpret_cast<MSG*>(lParam);
        if (message->message == WM_NULL && message->wParam == PROBE_MARKER) {
            ProbeTheme(message->hwnd);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        self = instance;
    }
    return TRUE;
}
