// zubinput: what the Wine input tests ask of a running ZUB64.exe beyond zubdriver: the
// controls of a dialog with their texts and places, and the title-bar colour requests the
// program makes when the Windows colour setting changes (through zubinputprobe.dll).
//
//   zubinput dialog TITLE SECONDS   wait for a dialog titled TITLE; print its rectangle, then
//                                   one line per control: id|class|left,top,right,bottom|text
//   zubinput theme                  the DwmSetWindowAttribute calls made when the program is
//                                   told the colour setting changed: "main|other ATTR VALUE"
//   zubinput gone TITLE SECONDS     wait until no dialog titled TITLE is left
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

constexpr WPARAM PROBE_MARKER = 0x5A554237; // "ZUB7", as zubinputprobe.dll expects

std::string Utf8(const std::wstring& text) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(bytes > 0 ? bytes : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), bytes, nullptr, nullptr);
    out.resize(std::strlen(out.c_str()));
    std::string escaped;
    for (char c : out) {
        if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\t') {
            escaped += "\\t";
        } else if (c != '\r') {
            escaped += c;
        }
    }
    return escaped;
}

std::wstring Wide(const char* text) {
    int chars = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(chars > 0 ? chars : 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), chars);
    out.resize(std::wcslen(out.c_str()));
    return out;
}

struct DialogSearch {
    std::wstring title;
    HWND found = nullptr;
};

BOOL CALLBACK FindDialog(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<DialogSearch*>(param);
    wchar_t className[64] = {};
    wchar_t title[256] = {};
    GetClassNameW(window, className, 64);
    GetWindowTextW(window, title, 256);
    if (std::wcscmp(className, L"#32770") == 0 && search->title == title &&
        IsWindowVisible(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND FindDialogNow(const std::wstring& title) {
    DialogSearch search;
    search.title = title;
    EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

BOOL CALLBACK PrintControl(HWND child, LPARAM) {
    wchar_t className[64] = {};
    GetClassNameW(child, className, 64);
    // Asked with WM_GETTEXT: GetWindowTextW across processes reads only the caption, which an
    // edit control does not keep its text in.
    DWORD_PTR length = 0;
    SendMessageTimeoutW(child, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(child, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()),
                        SMTO_ABORTIFHUNG, 2000, &copied);
    text.resize(std::wcslen(text.c_str()));
    RECT rect;
    GetWindowRect(child, &rect);
    std::printf("%d|%s|%ld,%ld,%ld,%ld|%s\n",
                GetDlgCtrlID(child) == 0xFFFF ? -1 : GetDlgCtrlID(child), Utf8(className).c_str(),
                rect.left, rect.top, rect.right, rect.bottom, Utf8(text).c_str());
    return TRUE;
}

int Fail(const char* message) {
    std::fprintf(stderr, "zubinput: %s\n", message);
    return 1;
}

int ProbeTheme(HWND window) {
    wchar_t driverPath[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, driverPath, MAX_PATH);
    std::wstring folder = driverPath;
    folder = folder.substr(0, folder.rfind(L'\\'));
    std::wstring dllPath = folder + L"\\zubinputprobe.dll";
    std::wstring output = dllPath + L".theme.txt";
    DeleteFileW(output.c_str());
    HMODULE probe = LoadLibraryW(dllPath.c_str());
    HOOKPROC hook = probe ? reinterpret_cast<HOOKPROC>(
                                reinterpret_cast<void*>(GetProcAddress(probe, "InputProbeHook")))
                          : nullptr;
    if (hook == nullptr) {
        return Fail("cannot load zubinputprobe.dll");
    }
    HHOOK installed =
        SetWindowsHookExW(WH_GETMESSAGE, hook, probe, GetWindowThreadProcessId(window, nullptr));
    if (installed == nullptr) {
        return Fail("cannot hook the program's thread");
    }
    std::FILE* in = nullptr;
    for (int tries = 0; tries < 100 && in == nullptr; tries++) {
        PostMessageW(window, WM_NULL, PROBE_MARKER, 0);
        Sleep(100);
        in = _wfopen(output.c_str(), L"rb");
    }
    UnhookWindowsHookEx(installed);
    if (in == nullptr) {
        return Fail("the probe wrote nothing");
    }
    char line[256];
    while (std::fgets(line, sizeof line, in)) {
        std::fputs(line, stdout);
    }
    std::fclose(in);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return Fail("no command");
    }
    std::string command = argv[1];
    if (command == "dialog" && argc == 4) {
        std::wstring title = Wide(argv[2]);
        double seconds = std::atof(argv[3]);
        for (int waited = 0; waited <= seconds * 10; waited++) {
            HWND dialog = FindDialogNow(title);
            if (dialog != nullptr) {
                RECT rect;
                GetWindowRect(dialog, &rect);
                std::printf("dialog|%ld,%ld,%ld,%ld\n", rect.left, rect.top, rect.right,
                            rect.bottom);
                EnumChildWindows(dialog, PrintControl, 0);
                return 0;
            }
            Sleep(100);
        }
        return Fail("no such dialog");
    }
    if (command == "gone" && argc == 4) {
        std::wstring title = Wide(argv[2]);
        double seconds = std::atof(argv[3]);
        for (int waited = 0; waited <= seconds * 10; waited++) {
            if (FindDialogNow(title) == nullptr) {
                return 0;
            }
            Sleep(100);
        }
        return Fail("the dialog is still there");
    }
    if (command == "theme") {
        HWND window = FindWindowW(L"ZUB64Window", nullptr);
        if (window == nullptr) {
            return Fail("no ZUB64Window");
        }
        return ProbeTheme(window);
    }
    return Fail("unknown command");
}
