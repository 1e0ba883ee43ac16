// The About box: a modal dialog built in memory (the program has no dialog resources) with the
// icon, the project's web page, the licence and an OK button drawn by the program, so that all
// of it can follow the dark colour mode.
#include "win32/win32_about.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <shellapi.h>
#include <uxtheme.h>
#include <vssym32.h>

#include <cwchar>

#include "win32/resource_ids.h"
#include "win32/theme.h"
#include "win32/win32_host_state.h"
#include "win32/win32_present.h"
#include "win32/win32_theme.h"

namespace {

// The address is kept in two types: ShellExecuteW takes wchar_t, the template builder char16_t.
// Change both together, or the link shows one page and opens another.
constexpr wchar_t PAGE_ADDRESS[] = L"https://zub64.org/";
constexpr char16_t PAGE_ADDRESS_UTF16[] = u"https://zub64.org/";
constexpr int ICON_SIZE_AT_96_DPI = 64;
constexpr int BUTTON_TEXT_CHARS = 32;
constexpr int FOCUS_INSET = 3;

constexpr COLORREF DIALOG_COLOUR = DARK_DIALOG_COLOUR;
constexpr COLORREF EDIT_COLOUR = DARK_EDIT_COLOUR;
// A COLORREF is 0x00BBGGRR, blue first: 0xFFCD60 is red 60h, green CDh, blue FFh.
constexpr COLORREF BUTTON_COLOUR = 0x3C3C3C;
constexpr COLORREF BUTTON_PRESSED_COLOUR = 0x2D2D2D;
constexpr COLORREF BUTTON_FRAME_COLOUR = 0x646464;
constexpr COLORREF FOCUS_FRAME_COLOUR = 0xFFCD60; // light blue
constexpr COLORREF DARK_TEXT_COLOUR = DARK_DIALOG_TEXT_COLOUR;
constexpr COLORREF DARK_LINK_COLOUR = 0xFFCD60;
constexpr COLORREF LIGHT_LINK_COLOUR = 0xCC0000;

constexpr wchar_t LICENCE_TEXT[] =
    L"ZUB64\r\n"
    L"Copyright (c) 2026 the ZUB64 authors\r\n"
    L"\r\n"
    L"Permission is hereby granted, free of charge, to any person obtaining a copy of this "
    L"software and associated documentation files (the \"Software\"), to deal in the Software "
    L"without restriction, including without limitation the rights to use, copy, modify, "
    L"merge, publish, distribute, sublicense, and/or sell copies of the Software, and to permit "
    L"persons to whom the Software is furnished to do so, subject to the following conditions:\r\n"
    L"\r\n"
    L"The above copyright notice and this permission notice shall be included in all copies or "
    L"substantial portions of the Software.\r\n"
    L"\r\n"
    L"THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, "
    L"INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR "
    L"PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE "
    L"FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR "
    L"OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER "
    L"DEALINGS IN THE SOFTWARE.\r\n"
    L"\r\n"
    L"This licence covers only the code of this program. The game ZUB!, its DOS and Amiga "
    L"programs, its music and its data belong to their owners and are not part of this "
    L"software. To play, this software needs your own copy of the game.";

// One About box at a time: it is modal.
struct AboutBox {
    // Set by ApplyDialogTheme and read by the drawing and colour messages, so these agree until
    // the theme is applied again.
    int dialogDark = 0;
    // The brushes and the icon are made in OnInitDialog and owned here until OnDestroy. The colour
    // messages hand the brushes to Windows, which does not delete them.
    HBRUSH dialogBrush = nullptr;
    HBRUSH editBrush = nullptr;
    HICON aboutIcon = nullptr;
};

AboutBox About;

// Runs when the box opens and again when Windows reports a colour change, so it reads the
// preference afresh and must work in both directions, dark to light as well.
void ApplyDialogTheme(HWND dialog) {
    About.dialogDark = ReadDarkPreference();
    ProbeTheming();
    ApplyDarkTitleBar(dialog, About.dialogDark);
    HWND edit = GetDlgItem(dialog, ABOUT_LICENCE_ID);
    if (edit != nullptr) {
        if (Theme.allowDarkForWindow != nullptr) {
            Theme.allowDarkForWindow(edit, About.dialogDark);
        }
        // A null theme name takes the dark override off again and returns the edit field to its
        // normal theme.
        SetWindowTheme(edit, About.dialogDark ? L"DarkMode_Explorer" : nullptr, nullptr);
        SendMessageW(edit, WM_THEMECHANGED, 0, 0);
    }
    HWND button = GetDlgItem(dialog, ABOUT_OK_ID);
    if (button != nullptr) {
        // The button is drawn by the program from dialogDark, so it has to be painted again when
        // that changes.
        InvalidateRect(button, nullptr, TRUE);
    }
}

void FillWith(HDC dc, const RECT& rect, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// Takes the mode and the brush as parameters instead of reading About, because DrawDialogButton
// offers the same drawing to other dialogs.
void DrawAboutButton(const DRAWITEMSTRUCT* item, int dark, HBRUSH dialogBrush) {
    int pressed = (item->itemState & ODS_SELECTED) != 0;
    int focused = (item->itemState & ODS_FOCUS) != 0;
    HDC dc = item->hDC;
    RECT rect = item->rcItem;
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(item->hwndItem, WM_GETFONT, 0, 0));
    HGDIOBJ oldFont = font != nullptr ? SelectObject(dc, font) : nullptr;
    // Room for 32 characters and the terminator; GetWindowTextW cuts a longer caption to fit.
    wchar_t text[BUTTON_TEXT_CHARS + 1] = {};
    GetWindowTextW(item->hwndItem, text, BUTTON_TEXT_CHARS + 1);

    if (dark) {
        FillRect(dc, &rect, dialogBrush);
        FillWith(dc, rect, pressed ? BUTTON_PRESSED_COLOUR : BUTTON_COLOUR);
        HBRUSH frame = CreateSolidBrush(focused ? FOCUS_FRAME_COLOUR : BUTTON_FRAME_COLOUR);
        FrameRect(dc, &rect, frame);
        DeleteObject(frame);
        SetTextColor(dc, DARK_TEXT_COLOUR);
    } else {
        HTHEME theme = OpenThemeData(item->hwndItem, L"BUTTON");
        if (theme != nullptr) {
            // Themed buttons can have transparent parts, such as the corners, so the dialog's face
            // colour goes underneath first.
            FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
            DrawThemeBackground(theme, dc, BP_PUSHBUTTON, pressed ? PBS_PRESSED : PBS_DEFAULTED,
                                &rect, nullptr);
            CloseThemeData(theme);
        } else {
            DrawFrameControl(dc, &rect, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
        }
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        if (focused && (item->itemState & ODS_NOFOCUSRECT) == 0) {
            RECT focus = rect;
            InflateRect(&focus, -FOCUS_INSET, -FOCUS_INSET);
            DrawFocusRect(dc, &focus);
        }
    }

    SetBkMode(dc, TRANSPARENT);
    if (pressed) {
        // The background is already drawn, so this moves just the caption, by one pixel, to look
        // pushed in.
        OffsetRect(&rect, 1, 1);
    }
    UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    if (item->itemState & ODS_NOACCEL) {
        // The ampersand of an access key is still taken out of the caption, but the underline is
        // not drawn.
        format |= DT_HIDEPREFIX;
    }
    DrawTextW(dc, text, -1, &rect, format);
    if (oldFont != nullptr) {
        // The device context belongs to the caller and must get its own font back.
        SelectObject(dc, oldFont);
    }
}

// Which presenter draws the picture, in a line between the link and the licences.
void AddPresenterLine(HWND dialog) {
    wchar_t presenter[96] = {};
    DescribePresenter(presenter, 96);
    wchar_t text[112] = {};
    // _snwprintf adds no terminator when the text fills its limit. The array starts zeroed and one
    // character is held back, so the text always ends.
    _snwprintf(text, 111, L"Picture: %ls", presenter);
    // The link ends at 34 + 9 = 43 and the licences' label starts at 58, so 45 to 54 fits between
    // them. Moving either item in the template means moving this too.
    RECT place = {10, 45, 250, 54}; // dialog units
    MapDialogRect(dialog, &place);
    HWND line = CreateWindowExW(0, L"STATIC", text, WS_CHILD | WS_VISIBLE | SS_LEFT, place.left,
                                place.top, place.right - place.left, place.bottom - place.top,
                                dialog, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (line != nullptr) {
        // A control made by hand starts with the system font, not the dialog's.
        SendMessageW(line, WM_SETFONT, SendMessageW(dialog, WM_GETFONT, 0, 0), FALSE);
    }
}

void OnInitDialog(HWND dialog) {
    // The icon grows with the window's DPI: at 144 DPI, 64 * 144 / 96 gives 96 pixels.
    int size = MulDiv(ICON_SIZE_AT_96_DPI, static_cast<int>(GetDpiForWindow(dialog)), 96);
    About.aboutIcon = static_cast<HICON>(LoadImageW(
        GetModuleHandleW(nullptr), MAKEINTRESOURCEW(ICON_RESOURCE), IMAGE_ICON, size, size, 0));
    if (About.aboutIcon != nullptr) {
        SendDlgItemMessageW(dialog, ABOUT_ICON_ID, STM_SETICON,
                            reinterpret_cast<WPARAM>(About.aboutIcon), 0);
    }
    // Set here and not through the template, since this text alone is longer than the template's
    // 1024 words.
    SetDlgItemTextW(dialog, ABOUT_LICENCE_ID, LICENCE_TEXT);
    AddPresenterLine(dialog);
    // The brushes come before the theme, because the colour messages need them as soon as
    // dialogDark is set.
    About.dialogBrush = CreateSolidBrush(DIALOG_COLOUR);
    About.editBrush = CreateSolidBrush(EDIT_COLOUR);
    ApplyDialogTheme(dialog);
    SetFocus(GetDlgItem(dialog, ABOUT_OK_ID));
}

// Each handle is cleared after it is freed, so that a late colour message finds null and falls
// back to the default colours, and the next About box starts clean.
void OnDestroy() {
    if (About.dialogBrush != nullptr) {
        DeleteObject(About.dialogBrush);
        About.dialogBrush = nullptr;
    }
    if (About.editBrush != nullptr) {
        DeleteObject(About.editBrush);
        About.editBrush = nullptr;
    }
    if (About.aboutIcon != nullptr) {
        // LoadImageW was called without LR_SHARED, so the icon is the program's to destroy.
        DestroyIcon(About.aboutIcon);
        About.aboutIcon = nullptr;
    }
}

// Gives the text colour and background brush of a static control; FALSE leaves them to Windows.
// The licence comes through here too, because a read-only edit field sends WM_CTLCOLORSTATIC and
// not WM_CTLCOLOREDIT.
INT_PTR ColourStatic(HDC dc, HWND control) {
    int dark = About.dialogDark && About.dialogBrush != nullptr && About.editBrush != nullptr;
    int id = GetDlgCtrlID(control);
    // The link has its own colour in the light mode as well, so it is handled before the light
    // mode's early return and always supplies a brush.
    if (id == ABOUT_LINK_ID) {
        SetTextColor(dc, dark ? DARK_LINK_COLOUR : LIGHT_LINK_COLOUR);
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<INT_PTR>(dark ? About.dialogBrush
                                              : GetSysColorBrush(COLOR_BTNFACE));
    }
    if (!dark) {
        return FALSE;
    }
    SetTextColor(dc, DARK_TEXT_COLOUR);
    if (id == ABOUT_LICENCE_ID) {
        SetBkColor(dc, EDIT_COLOUR);
        return reinterpret_cast<INT_PTR>(About.editBrush);
    }
    SetBkColor(dc, DIALOG_COLOUR);
    return reinterpret_cast<INT_PTR>(About.dialogBrush);
}

// For most messages TRUE means handled and FALSE leaves the default action to the dialog manager.
// The colour messages differ: they return the brush itself.
INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog(dialog);
        return FALSE; // the focus is set
    case WM_DESTROY:
        OnDestroy();
        return FALSE;
    case WM_SETTINGCHANGE:
        // This message is sent for many settings; a change of the colour mode is told by this name
        // in lParam, which may also be null.
        if (lParam != 0 && CompareStringOrdinal(reinterpret_cast<const wchar_t*>(lParam), -1,
                                                L"ImmersiveColorSet", -1, TRUE) == CSTR_EQUAL) {
            ApplyDialogTheme(dialog);
            RedrawWindow(dialog, nullptr, nullptr,
                         RDW_FRAME | RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE);
        }
        return FALSE;
    case WM_SETCURSOR:
        if (reinterpret_cast<HWND>(wParam) == GetDlgItem(dialog, ABOUT_LINK_ID)) {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            // A dialog procedure passes a message's result through DWLP_MSGRESULT. TRUE stops
            // further processing, which would set the arrow again.
            SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        return FALSE;
    case WM_DRAWITEM:
        if (wParam == ABOUT_OK_ID) {
            DrawAboutButton(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam), About.dialogDark,
                            About.dialogBrush);
            return TRUE;
        }
        return FALSE;
    case WM_COMMAND:
        if (LOWORD(wParam) == ABOUT_LINK_ID) {
            // A static control reports double clicks and other events under the same id; ignoring
            // them keeps a double click from opening the page a second time.
            if (HIWORD(wParam) != STN_CLICKED) {
                return FALSE;
            }
            ShellExecuteW(dialog, L"open", PAGE_ADDRESS, nullptr, nullptr, SW_SHOWNORMAL);
            return TRUE;
        }
        // Escape and the title bar's close button arrive as IDCANCEL, so they end the box like OK.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        return FALSE;
    case WM_CTLCOLORDLG:
        if (About.dialogDark && About.dialogBrush != nullptr) {
            return reinterpret_cast<INT_PTR>(About.dialogBrush);
        }
        return FALSE;
    case WM_CTLCOLORSTATIC:
        return ColourStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    default:
        return FALSE;
    }
}

} // namespace

void DrawDialogButton(const DRAWITEMSTRUCT* item, int dark, HBRUSH dialogBrush) {
    DrawAboutButton(item, dark, dialogBrush);
}

void ShowAboutBox() {
    // Windows wants the template on a 4-byte boundary, which uint16_t alone does not promise. The
    // static buffer is written anew on each call.
    alignas(4) static uint16_t words[ABOUT_TEMPLATE_WORDS];
    if (BuildAboutTemplate(words, ABOUT_TEMPLATE_WORDS, PAGE_ADDRESS_UTF16) == 0) {
        return;
    }
    // Counted after the early return above, so a failed build leaves no pause behind.
    // DialogBoxIndirectParamW returns when the box has closed or could not be made, and LeavePause
    // follows either way.
    Host.pauseCount++;
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(words),
                            Host.window, AboutDialogProc, 0);
    LeavePause();
}
