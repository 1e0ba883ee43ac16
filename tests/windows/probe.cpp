// zubprobe.dll: looks at ZUB64.exe from inside the program, for what Windows keeps private to
// a window's process. zubdriver installs this DLL as a message hook on the program's thread and
// posts it a marker message; the hook, now running in the program, writes what the marker asks
// for beside itself:
//
// "ZUB6": the system menu, to "<this DLL's path>.menu.txt", one line per item:
//
//   depth|sep
//   depth|popup|check|default|text
//   depth|id|check|default|text
//
// check is "checked", "radio" (a radio check) or "-"; default is "default", "grayed" (an item
// that cannot be chosen) or "-"; tabs in the text are written as \t.
//
// "ZUB7": the title-bar colour requests, to "<this DLL's path>.theme.txt". It redirects the
// program's import of DwmSetWindowAttribute to a recorder, tells the program's windows that the
// Windows colour setting changed (as Windows tells every top-level window when the user switches
// between light and dark) and writes every call it saw, one line each: "main" or "other" (which
// window), the attribute and the 4-byte value; "no call" when there was none.
//
// "ZUB8": where the items of the open menus (the system menu and its popups) are on the screen,
// to "<this DLL's path>.shown.txt", one line per item, in screen coordinates; nothing while no
// menu is open:
//
//   text|left,top,right,bottom
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr WPARAM MENU_MARKER = 0x5A554236;  // "ZUB6"
constexpr WPARAM THEME_MARKER = 0x5A554237; // "ZUB7"
constexpr WPARAM SHOWN_MARKER = 0x5A554238; // "ZUB8"

HMODULE self = nullptr;

// Written to a partial file, then renamed into place so that the driver never reads half a
// file.
void WriteBeside(const wchar_t* suffix, const std::string& text) {
    wchar_t path[MAX_PATH + 16] = {};
    GetModuleFileNameW(self, path, MAX_PATH);
    std::wstring target = std::wstring(path) + suffix;
    std::wstring partial = target + L".part";
    std::FILE* out = _wfopen(partial.c_str(), L"wb");
    if (out == nullptr) {
        return;
    }
    std::fputs(text.c_str(), out);
    std::fclose(out);
    MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
}

std::string Utf8(const wchar_t* text) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(bytes > 0 ? bytes : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
    out.resize(bytes > 0 ? bytes - 1 : 0);
    std::string escaped;
    for (char c : out) {
        escaped += c == '\t' ? std::string("\\t") : std::string(1, c);
    }
    return escaped;
}

void WriteMenu(std::string& out, HMENU menu, int depth) {
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; i++) {
        wchar_t text[256] = {};
        MENUITEMINFOW info = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU;
        GetMenuItemInfoW(menu, i, TRUE, &info);
        GetMenuStringW(menu, i, text, 255, MF_BYPOSITION);
        if (info.fType & MFT_SEPARATOR) {
            out += std::to_string(depth) + "|sep\n";
            continue;
        }
        const char* check = "-";
        if (info.fState & MFS_CHECKED) {
            check = (info.fType & MFT_RADIOCHECK) ? "radio" : "checked";
        }
        const char* isDefault = (info.fState & MFS_DEFAULT)  ? "default"
                                : (info.fState & MFS_GRAYED) ? "grayed"
                                                             : "-";
        if (info.hSubMenu != nullptr) {
            out += std::to_string(depth) + "|popup|" + check + "|" + isDefault + "|" + Utf8(text) +
                   "\n";
            WriteMenu(out, info.hSubMenu, depth + 1);
        } else {
            out += std::to_string(depth) + "|" + std::to_string(info.wID) + "|" + check + "|" +
                   isDefault + "|" + Utf8(text) + "\n";
        }
    }
}

void DumpMenu(HWND window) {
    std::string text;
    HMENU menu = GetSystemMenu(window, FALSE);
    if (menu == nullptr) {
        text = "no system menu\n";
    } else {
        WriteMenu(text, menu, 0);
    }
    WriteBeside(L".menu.txt", text);
}

// Only a menu that is open has a window of its own, in which GetMenuItemRect finds its items.
void WriteShownItems(std::string& out, HMENU menu) {
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; i++) {
        MENUITEMINFOW info = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_SUBMENU;
        GetMenuItemInfoW(menu, i, TRUE, &info);
        if (info.fType & MFT_SEPARATOR) {
            continue;
        }
        RECT rect;
        if (GetMenuItemRect(nullptr, menu, i, &rect)) {
            wchar_t text[256] = {};
            GetMenuStringW(menu, i, text, 255, MF_BYPOSITION);
            out += Utf8(text) + "|" + std::to_string(rect.left) + "," + std::to_string(rect.top) +
                   "," + std::to_string(rect.right) + "," + std::to_string(rect.bottom) + "\n";
        }
        if (info.hSubMenu != nullptr) {
            WriteShownItems(out, info.hSubMenu);
        }
    }
}

void DumpShownItems(HWND window) {
    std::string text;
    HMENU menu = GetSystemMenu(window, FALSE);
    if (menu != nullptr) {
        WriteShownItems(text, menu);
    }
    WriteBeside(L".shown.txt", text);
}

using DwmSetWindowAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);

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
    WriteBeside(L".theme.txt", seen);
}

} // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK
    ProbeHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && wParam == PM_REMOVE) {
        MSG* message = reinterpret_cast<MSG*>(lParam);
        if (message->message == WM_NULL && message->wParam == MENU_MARKER) {
            DumpMenu(message->hwnd);
        } else if (message->message == WM_NULL && message->wParam == THEME_MARKER) {
            ProbeTheme(message->hwnd);
        } else if (message->message == WM_NULL && message->wParam == SHOWN_MARKER) {
            DumpShownItems(message->hwnd);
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
