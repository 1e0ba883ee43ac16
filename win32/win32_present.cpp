// Showing each frame: through Direct3D 11 when it can be had, else (or when the settings say
// so) through GDI. A presenter that fails on the way hands over to GDI between two frames; the
// machine never notices.
#include "win32/win32_present.h"

#include <cwchar>

#include "core/host_calls.h"
#include "win32/dest_rect.h"
#include "win32/settings.h"
#include "win32/win32_host_state.h"
#include "win32/win32_present_d3d11.h"
#include "win32/win32_present_gdi.h"

namespace {

struct PresenterState {
    int d3d11 = 0; // Direct3D 11 draws the picture
};

PresenterState Presenter;

void FallBackToGdi() {
    D3d11PresenterStop();
    Presenter.d3d11 = 0;
    InvalidateRect(Host.window, nullptr, FALSE);
}

void GdiDraw() {
    HDC dc = GetDC(Host.window);
    if (dc != nullptr) {
        GdiPaintFrame(dc);
        ReleaseDC(Host.window, dc);
    }
}

// Wine draws Direct3D through the system's OpenGL, which on a machine without a graphics driver
// (a virtual display) is a software rasteriser costing more than a core where GDI costs a few
// per cent; it names a graphics card for it all the same. So under Wine the picture is
// Direct3D 11's only when chosen.
bool RunningUnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool Direct3dWanted() {
    return Settings.renderer == RENDERER_D3D11 ||
           (Settings.renderer == RENDERER_AUTOMATIC && !RunningUnderWine());
}

} // namespace

void StartPresenter() {
    Presenter.d3d11 = Direct3dWanted() && D3d11PresenterStart();
    if (Presenter.d3d11 && !D3d11PresenterDraw(0)) {
        FallBackToGdi();
    }
}

void DescribePresenter(wchar_t* text, int chars) {
    if (Presenter.d3d11) {
        D3d11PresenterDescribe(text, chars);
        return;
    }
    _snwprintf(text, static_cast<size_t>(chars - 1), L"%ls",
               !Direct3dWanted() ? (Settings.renderer == RENDERER_GDI
                                        ? L"GDI"
                                        : L"GDI (under Wine Direct3D 11 only with Renderer=d3d11)")
                                 : L"GDI (Direct3D 11 failed)");
    text[chars - 1] = L'\0';
}

void PaintFrame(HDC dc) {
    if (Presenter.d3d11) {
        if (D3d11PresenterDraw(0)) {
            return;
        }
        FallBackToGdi();
    }
    GdiPaintFrame(dc);
}

void HostPresentFrame(const FrameImage& frame) {
    PresentCopyStore(frame);
    if (Host.window == nullptr || IsIconic(Host.window)) {
        return;
    }
    if (Presenter.d3d11) {
        if (D3d11PresenterDraw(1)) {
            return;
        }
        FallBackToGdi();
    }
    GdiDraw();
}
