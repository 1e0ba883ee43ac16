// The title bar: the window's own title and notices shown over it for a while.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// The timer that ends a notice; the window procedure hands it to EndTitleNotice.
constexpr UINT_PTR TITLE_NOTICE_TIMER = 1;

// Shows "ZUB! - text" in the title bar for a while, then the title as it was.
void ShowTitleNotice(const wchar_t* text, UINT millis);
// The notice's time is up: the window's own title comes back.
void EndTitleNotice();
// Sets the window's own title, shown now unless a notice is in the title bar.
void SetTitleBase(const wchar_t* base);
