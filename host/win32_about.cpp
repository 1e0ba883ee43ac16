// The colour theme of the window and the About box.
//
// The window keeps the system's default frame colours, and About is a plain message box; the
// dark title bar and the About dialog with its licence text hang off these two calls.
#include "host/win32_host.h"

void ApplyThemeToWindow(int) {}

void ShowAboutBox() {
    Host.pauseCount++;
    MessageBoxW(Host.window, L"ZUB! 64bit v1.0", L"About ZUB! 64bit v1.0", MB_OK);
    LeavePause();
}
