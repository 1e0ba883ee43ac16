// zubdriver: drives a running ZUB64.exe from outside, as a user's clicks would, for the tests
// under Wine. It finds the window by its class, reads the system menu and sends commands the
// way the menu sends them, reads and answers the program's message boxes and dialogs, and sees
// what the program asks of its title bar.
//
//   zubdriver wait SECONDS            wait for the main window; print its handle
//   zubdriver menu                    the system menu, one line per item (probe.cpp)
//   zubdriver command ID              post WM_SYSCOMMAND ID, as the system menu does on Windows
//   zubdriver shown TEXT SECONDS      wait until an open menu shows the item TEXT (as in menu,
//                                     with its & and \t); print its middle, "X Y" on the screen
//   zubdriver window                  title, style, window and client rectangles, monitor
//   zubdriver resize W H              give the window a client area of W x H
//   zubdriver place X Y W H           put the window's outer rectangle there
//   zubdriver maximise                maximise the window, as its Maximize button does
//   zubdriver close                   post WM_CLOSE
//   zubdriver box TITLE SECONDS       wait for a message box titled TITLE; print its text
//   zubdriver answer TITLE BUTTON     press IDOK (1), IDCANCEL (2), IDRETRY (4) in the message
//                                     box or dialog titled TITLE
//   zubdriver gone SECONDS            wait until the main window no longer exists
//   zubdriver dialog TITLE SECONDS    wait for a dialog titled TITLE; print its rectangle, then
//                                     one line per control: id|class|left,top,right,bottom|text
//   zubdriver closed TITLE SECONDS    wait until no dialog titled TITLE is left
//   zubdriver theme                   the DwmSetWindowAttribute calls made when the program is
//                                     told the colour setting changed: "main|other ATTR VALUE"
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <sstream>
#include <string>
#include <vector>

namespace {

HWND MainWindow() {
    return FindWindowW(L"ZUB64Window", nullptr);
}

std::string Utf8(const std::wstring& text) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(bytes > 0 ? bytes : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), bytes, nullptr, nullptr);
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::wstring Wide(const char* text) {
    int chars = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(chars > 0 ? chars : 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), chars);
    out.resize(std::wcslen(out.c_str()));
    return out;
}

// Tabs and line feeds written as \t and \n so that each item or box stays on one line.
std::string Escaped(const std::wstring& text) {
    std::string out;
    for (char c : Utf8(text)) {
        if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c != '\r') {
            out += c;
        }
    }
    return out;
}

int Fail(const char* message) {
    std::fprintf(stderr, "zubdriver: %s\n", message);
    return 1;
}

// Markers as zubprobe.dll expects them.
constexpr WPARAM MENU_MARKER = 0x5A554236;  // "ZUB6"
constexpr WPARAM THEME_MARKER = 0x5A554237; // "ZUB7"
constexpr WPARAM SHOWN_MARKER = 0x5A554238; // "ZUB8"

// What zubprobe.dll writes from inside the program when posted MARKER (see probe.cpp), from
// the file named by the DLL's path and SUFFIX; 0 when the probe could not be asked.
int ReadProbe(HWND window, WPARAM marker, const wchar_t* suffix, std::string& text) {
    wchar_t driverPath[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, driverPath, MAX_PATH);
    std::wstring folder = driverPath;
    folder = folder.substr(0, folder.rfind(L'\\'));
    std::wstring dllPath = folder + L"\\zubprobe.dll";
    std::wstring output = dllPath + suffix;
    DeleteFileW(output.c_str());
    HMODULE probe = LoadLibraryW(dllPath.c_str());
    HOOKPROC hook = probe ? reinterpret_cast<HOOKPROC>(
                                reinterpret_cast<void*>(GetProcAddress(probe, "ProbeHook")))
                          : nullptr;
    if (hook == nullptr) {
        Fail("cannot load zubprobe.dll");
        return 0;
    }
    DWORD thread = GetWindowThreadProcessId(window, nullptr);
    HHOOK installed = SetWindowsHookExW(WH_GETMESSAGE, hook, probe, thread);
    if (installed == nullptr) {
        Fail("cannot hook the program's thread");
        return 0;
    }
    std::FILE* in = nullptr;
    for (int tries = 0; tries < 100 && in == nullptr; tries++) {
        PostMessageW(window, WM_NULL, marker, 0);
        Sleep(100);
        in = _wfopen(output.c_str(), L"rb");
    }
    UnhookWindowsHookEx(installed);
    if (in == nullptr) {
        Fail("the probe wrote nothing");
        return 0;
    }
    text.clear();
    char line[1024];
    while (std::fgets(line, sizeof line, in)) {
        text += line;
    }
    std::fclose(in);
    return 1;
}

int PrintProbe(HWND window, WPARAM marker, const wchar_t* suffix) {
    std::string text;
    if (!ReadProbe(window, marker, suffix, text)) {
        return 1;
    }
    std::fputs(text.c_str(), stdout);
    return 0;
}

// Waits until an open menu shows the item and prints its middle on the screen, where a click
// chooses it.
int PrintShownItem(HWND window, const std::string& item, double seconds) {
    for (int waited = 0; waited <= seconds * 10; waited++) {
        std::string shown;
        if (!ReadProbe(window, SHOWN_MARKER, L".shown.txt", shown)) {
            return 1;
        }
        std::istringstream lines(shown);
        std::string line;
        while (std::getline(lines, line)) {
            size_t bar = line.rfind('|');
            long left = 0, top = 0, right = 0, bottom = 0;
            if (bar != std::string::npos && line.substr(0, bar) == item &&
                std::sscanf(line.c_str() + bar + 1, "%ld,%ld,%ld,%ld", &left, &top, &right,
                            &bottom) == 4) {
                std::printf("%ld %ld\n", (left + right) / 2, (top + bottom) / 2);
                return 0;
            }
        }
        Sleep(100);
    }
    return Fail("no open menu shows that item");
}

struct BoxSearch {
    std::wstring title;
    HWND found = nullptr;
};

BOOL CALLBACK FindBox(HWND window, LPARAM param) {
    BoxSearch* search = reinterpret_cast<BoxSearch*>(param);
    wchar_t className[64] = {};
    wchar_t title[256] = {};
    GetClassNameW(window, className, 64);
    GetWindowTextW(window, title, 256);
    // Message boxes, the file dialogs and the About box are all dialog-class windows.
    if (std::wcscmp(className, L"#32770") == 0 && search->title == title &&
        IsWindowVisible(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND WaitBox(const wchar_t* title, double seconds) {
    for (int waited = 0; waited <= seconds * 10; waited++) {
        BoxSearch search;
        search.title = title;
        EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) {
            return search.found;
        }
        Sleep(100);
    }
    return nullptr;
}

BOOL CALLBACK CollectText(HWND child, LPARAM param) {
    std::wstring* text = reinterpret_cast<std::wstring*>(param);
    wchar_t className[64] = {};
    GetClassNameW(child, className, 64);
    // The message of a message box is its static control with id 0xFFFF.
    if (_wcsicmp(className, L"Static") == 0 && GetDlgCtrlID(child) == 0xFFFF) {
        wchar_t buffer[2048] = {};
        GetWindowTextW(child, buffer, 2048);
        if (buffer[0] != L'\0') {
            *text += buffer;
        }
    }
    return TRUE;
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
                rect.left, rect.top, rect.right, rect.bottom, Escaped(text).c_str());
    return TRUE;
}

} // namespace

int main(int argc, char** argv) {
    // The arguments as UTF-8, as Wide() reads them: the narrow ones are in the ANSI code page,
    // where a menu item's ellipsis is another byte.
    int wideCount = 0;
    LPWSTR* wideArgs = CommandLineToArgvW(GetCommandLineW(), &wideCount);
    std::vector<std::string> utf8Args;
    std::vector<char*> utf8Pointers;
    if (wideArgs != nullptr && wideCount == argc) {
        for (int i = 0; i < wideCount; i++) {
            utf8Args.push_back(Utf8(wideArgs[i]));
        }
        for (std::string& arg : utf8Args) {
            utf8Pointers.push_back(arg.data());
        }
        argv = utf8Pointers.data();
    }
    if (argc < 2) {
        return Fail("no command");
    }
    std::string command = argv[1];
    if (command == "wait" && argc == 3) {
        double seconds = std::atof(argv[2]);
        for (int waited = 0; waited <= seconds * 10; waited++) {
            HWND window = MainWindow();
            if (window != nullptr && IsWindowVisible(window)) {
                std::printf("%p\n", static_cast<void*>(window));
                return 0;
            }
            Sleep(100);
        }
        return Fail("no ZUB64Window appeared");
    }
    if (command == "gone" && argc == 3) {
        double seconds = std::atof(argv[2]);
        for (int waited = 0; waited <= seconds * 10; waited++) {
            if (MainWindow() == nullptr) {
                return 0;
            }
            Sleep(100);
        }
        return Fail("the window is still there");
    }
    if (command == "dialog" && argc == 4) {
        HWND dialog = WaitBox(Wide(argv[2]).c_str(), std::atof(argv[3]));
        if (dialog == nullptr) {
            return Fail("no such dialog");
        }
        RECT rect;
        GetWindowRect(dialog, &rect);
        std::printf("dialog|%ld,%ld,%ld,%ld\n", rect.left, rect.top, rect.right, rect.bottom);
        EnumChildWindows(dialog, PrintControl, 0);
        return 0;
    }
    if (command == "closed" && argc == 4) {
        std::wstring title = Wide(argv[2]);
        double seconds = std::atof(argv[3]);
        for (int waited = 0; waited <= seconds * 10; waited++) {
            if (WaitBox(title.c_str(), 0) == nullptr) {
                return 0;
            }
            Sleep(100);
        }
        return Fail("the dialog is still there");
    }
    HWND window = MainWindow();
    if (command == "box" && argc == 4) {
        HWND box = WaitBox(Wide(argv[2]).c_str(), std::atof(argv[3]));
        if (box == nullptr) {
            return Fail("no such message box");
        }
        std::wstring text;
        EnumChildWindows(box, CollectText, reinterpret_cast<LPARAM>(&text));
        std::printf("%s\n", Escaped(text).c_str());
        return 0;
    }
    if (command == "answer" && argc == 4) {
        HWND box = WaitBox(Wide(argv[2]).c_str(), 10);
        if (box == nullptr) {
            return Fail("no such message box");
        }
        int button = std::atoi(argv[3]);
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
        return 0;
    }
    if (window == nullptr) {
        return Fail("no ZUB64Window");
    }
    if (command == "menu") {
        return PrintProbe(window, MENU_MARKER, L".menu.txt");
    }
    if (command == "theme") {
        return PrintProbe(window, THEME_MARKER, L".theme.txt");
    }
    if (command == "shown" && argc == 4) {
        return PrintShownItem(window, argv[2], std::atof(argv[3]));
    }
    if (command == "command" && argc == 3) {
        PostMessageW(window, WM_SYSCOMMAND, static_cast<WPARAM>(std::strtoul(argv[2], nullptr, 10)),
                     0);
        return 0;
    }
    if (command == "resize" && argc == 4) {
        // The outer size that gives this client size with the window's current frame.
        RECT rect = {0, 0, std::atoi(argv[2]), std::atoi(argv[3])};
        AdjustWindowRectEx(&rect, static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)));
        SetWindowPos(window, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    if (command == "place" && argc == 6) {
        SetWindowPos(window, nullptr, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                     std::atoi(argv[5]), SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    if (command == "maximise") {
        PostMessageW(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        return 0;
    }
    if (command == "close") {
        PostMessageW(window, WM_CLOSE, 0, 0);
        return 0;
    }
    if (command == "window") {
        wchar_t title[256] = {};
        GetWindowTextW(window, title, 256);
        RECT outer, client;
        GetWindowRect(window, &outer);
        GetClientRect(window, &client);
        POINT origin = {0, 0};
        ClientToScreen(window, &origin);
        MONITORINFO info = {};
        info.cbSize = sizeof info;
        GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &info);
        LONG style = GetWindowLongW(window, GWL_STYLE);
        std::printf("title=%s\n", Utf8(title).c_str());
        std::printf("popup=%d overlapped=%d\n", (style & WS_POPUP) != 0,
                    (style & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW);
        std::printf("maximised=%d\n", IsZoomed(window) != 0);
        std::printf("window=%ld,%ld,%ld,%ld\n", outer.left, outer.top, outer.right, outer.bottom);
        std::printf("client=%ld,%ld origin=%ld,%ld\n", client.right, client.bottom, origin.x,
                    origin.y);
        std::printf("monitor=%ld,%ld,%ld,%ld\n", info.rcMonitor.left, info.rcMonitor.top,
                    info.rcMonitor.right, info.rcMonitor.bottom);
        return 0;
    }
    return Fail("unknown command");
}
