// Notices in the title bar, shown for a while over the window's own title.
#include "win32/win32_title.h"

#include <string>

#include "win32/win32_host_state.h"

namespace {

// The title the window shows when no notice is in it, and whether one is.
struct TitleState {
    const wchar_t* base = PROGRAM_TITLE;
    bool noticeShown = false;
};

TitleState Title;

} // namespace

void ShowTitleNotice(const wchar_t* text, UINT millis) {
    std::wstring title = std::wstring(L"ZUB! - ") + text;
    SetWindowTextW(Host.window, title.c_str());
    Title.noticeShown = true;
    SetTimer(Host.window, TITLE_NOTICE_TIMER, millis, nullptr);
}

void EndTitleNotice() {
    KillTimer(Host.window, TITLE_NOTICE_TIMER);
    Title.noticeShown = false;
    SetWindowTextW(Host.window, Title.base);
}

void SetTitleBase(const wchar_t* base) {
    Title.base = base;
    // A notice keeps the title bar until its time is up; the new title follows then.
    if (!Title.noticeShown) {
        SetWindowTextW(Host.window, Title.base);
    }
}
