// zubprobe.dll: reads ZUB64.exe's system menu from inside the program. Windows keeps a
// window's system menu private to its process, so zubdriver installs this DLL as a message
// hook on the program's thread and posts it a marker message; the hook, now running in the
// program, writes the menu to "<this DLL's path>.menu.txt", one line per item:
//
//   depth|sep
//   depth|popup|check|default|text
//   depth|id|check|default|text
//
// check is "checked", "radio" (a radio check) or "-"; default is "default" or "-"; tabs in the
// text are written as \t.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr WPARAM PROBE_MARKER = 0x5A554236; // "ZUB6"

HMODULE self = nullptr;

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

void WriteMenu(std::FILE* out, HMENU menu, int depth) {
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; i++) {
        wchar_t text[256] = {};
        MENUITEMINFOW info = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU;
        GetMenuItemInfoW(menu, i, TRUE, &info);
        GetMenuStringW(menu, i, text, 255, MF_BYPOSITION);
        if (info.fType & MFT_SEPARATOR) {
            std::fprintf(out, "%d|sep\n", depth);
            continue;
        }
        const char* check = "-";
        if (info.fState & MFS_CHECKED) {
            check = (info.fType & MFT_RADIOCHECK) ? "radio" : "checked";
        }
        const char* isDefault = (info.fState & MFS_DEFAULT) ? "default" : "-";
        if (info.hSubMenu != nullptr) {
            std::fprintf(out, "%d|popup|%s|%s|%s\n", depth, check, isDefault, Utf8(text).c_str());
            WriteMenu(out, info.hSubMenu, depth + 1);
        } else {
            std::fprintf(out, "%d|%u|%s|%s|%s\n", depth, info.wID, check, isDefault,
                         Utf8(text).c_str());
        }
    }
}

void DumpMenu(HWND window) {
    wchar_t path[MAX_PATH + 16] = {};
    GetModuleFileNameW(self, path, MAX_PATH);
    std::wstring target = std::wstring(path) + L".menu.txt";
    std::wstring partial = target + L".part";
    std::FILE* out = _wfopen(partial.c_str(), L"wb");
    if (out == nullptr) {
        return;
    }
    HMENU menu = GetSystemMenu(window, FALSE);
    if (menu == nullptr) {
        std::fprintf(out, "no system menu\n");
    } else {
        WriteMenu(out, menu, 0);
    }
    std::fclose(out);
    // Renamed into place so that the driver never reads half a file.
    MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
}

} // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK
    ProbeHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && wParam == PM_REMOVE) {
        MSG* message = reinterpret_cast<MSG*>(lParam);
        if (message->message == WM_NULL && message->wParam == PROBE_MARKER) {
            DumpMenu(message->hwnd);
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
