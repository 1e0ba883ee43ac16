// The picture through GDI: the plain stretch, or the CRT scanlines filter built in a memory
// bitmap of the destination size. It needs nothing but the window, so it is also where the
// picture goes when Direct3D 11 cannot be had.
#include "win32/win32_present_gdi.h"

#include "win32/dest_rect.h"
#include "win32/scanline_filter.h"
#include "win32/settings.h"
#include "win32/win32_host_state.h"

namespace {

// Paints the last presented frame into the window: black bars first, then the picture, either by
// one direct stretch or through an off-screen bitmap that gets the scanlines before it is copied
// over. GdiPaintFrame chooses the way and drops back to the direct stretch when the bitmap cannot
// be made. The bitmap and the table of row values are kept between paints and made again only when
// the sizes they depend on change.
struct ScaledSurfaceState {
    HDC memoryDc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previousBitmap = nullptr;
    uint32_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowsLines = 0; // the line count ScanlineRows was built for; 0: rebuild
    int32_t rowsReference = 0;
};

ScaledSurfaceState ScaledSurface;
uint8_t ScanlineRows[SCANLINE_MAX_ROWS];

BITMAPINFO FrameBitmapInfo(int32_t width, int32_t height) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // With the rows from the top, row y of a surface starts at bits + y * width; 32-bit rows need
    // no padding.
    info.bmiHeader.biHeight = -height; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

void FillBlack(HDC dc, int left, int top, int right, int bottom) {
    // A bar has no area where the picture touches the client edge, as at the left when dest.left
    // is 0.
    if (right <= left || bottom <= top) {
        return;
    }
    RECT rect = {left, top, right, bottom};
    FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

// The memory bitmap of the destination size, made again only when that size changes.
int PrepareSurface(HDC dc, int32_t width, int32_t height) {
    ScaledSurfaceState& s = ScaledSurface;
    if (s.bitmap != nullptr && s.width == width && s.height == height) {
        return 1;
    }
    if (s.bitmap != nullptr) {
        // GDI does not delete a bitmap that is still selected into a DC, so the earlier one goes
        // back first.
        SelectObject(s.memoryDc, s.previousBitmap);
        DeleteObject(s.bitmap);
        // Cleared before the new bitmap is tried, so that after a failure the next paint does not
        // take the old size for a match.
        s.bitmap = nullptr;
        s.bits = nullptr;
    }
    if (s.memoryDc == nullptr) {
        s.memoryDc = CreateCompatibleDC(dc);
        if (s.memoryDc == nullptr) {
            return 0;
        }
    }
    BITMAPINFO info = FrameBitmapInfo(width, height);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr || bits == nullptr) {
        return 0;
    }
    s.bitmap = bitmap;
    s.previousBitmap = SelectObject(s.memoryDc, bitmap);
    s.bits = static_cast<uint32_t*>(bits);
    s.width = width;
    s.height = height;
    // The row table also depends on the height, which PaintCrt does not compare; 0 makes it build
    // the table for the new bitmap.
    s.rowsLines = 0;
    return 1;
}

int PaintCrt(HDC dc, const DestRect& dest, const BITMAPINFO& info) {
    int32_t destW = dest.right - dest.left;
    int32_t destH = dest.bottom - dest.top;
    if (!PrepareSurface(dc, destW, destH)) {
        return 0;
    }
    ScaledSurfaceState& s = ScaledSurface;
    int32_t srcW = PresentCopy.width;
    int32_t srcH = PresentCopy.height;
    // Two lines for each source row: a frame of 240 rows gives 480.
    int32_t lines = 2 * srcH;
    int32_t reference = ScanlineReferenceHeight(destH);
    if (s.rowsLines != lines || s.rowsReference != reference) {
        BuildScanlineRows(ScanlineRows, destH, lines, reference);
        s.rowsLines = lines;
        s.rowsReference = reference;
    }
    // GDI may batch its calls; an earlier copy out of this bitmap has to be finished before its
    // pixels are written directly.
    GdiFlush();
    if (Settings.smoothScaling) {
        SetStretchBltMode(s.memoryDc, HALFTONE);
        // Windows asks for the brush origin to be set again after HALFTONE is chosen.
        SetBrushOrgEx(s.memoryDc, 0, 0, nullptr);
        StretchDIBits(s.memoryDc, 0, 0, destW, destH, 0, 0, srcW, srcH, PresentCopy.pixels, &info,
                      DIB_RGB_COLORS, SRCCOPY);
        // The stretch must have reached the bitmap's memory before the filter reads and changes it
        // there.
        GdiFlush();
        for (int32_t y = 0; y < destH; y++) {
            FilterScanlineRow(s.bits + static_cast<size_t>(y) * destW, destW, ScanlineRows[y]);
        }
    } else {
        // Scales and darkens in one pass straight into the bitmap, so no GDI stretch comes before
        // it.
        NearestScaleCrt(PresentCopy.pixels, srcW, srcH, s.bits, destW, destH, ScanlineRows);
    }
    BitBlt(dc, dest.left, dest.top, destW, destH, s.memoryDc, 0, 0, SRCCOPY);
    return 1;
}

} // namespace

int32_t ScanlineReferenceHeight(int32_t destHeight) {
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    HMONITOR monitor = MonitorFromWindow(Host.window, MONITOR_DEFAULTTONEAREST);
    if (!GetMonitorInfoW(monitor, &info)) {
        return destHeight;
    }
    // The whole monitor rectangle, taskbar included, goes through the same fitting as the window's
    // client area.
    DestRect full = ComputeDestRect(info.rcMonitor.right - info.rcMonitor.left,
                                    info.rcMonitor.bottom - info.rcMonitor.top);
    int32_t height = full.bottom - full.top;
    return height > 0 ? height : destHeight;
}

void GdiPaintFrame(HDC dc) {
    RECT client;
    GetClientRect(Host.window, &client);
    DestRect dest = ComputeDestRect(client.right, client.bottom);
    // The four bars leave the picture's own area untouched, so it does not flash black before it
    // is drawn; the side bars span only the picture's height.
    FillBlack(dc, 0, 0, client.right, dest.top);
    FillBlack(dc, 0, dest.bottom, client.right, client.bottom);
    FillBlack(dc, 0, dest.top, dest.left, dest.bottom);
    FillBlack(dc, dest.right, dest.top, client.right, dest.bottom);

    BITMAPINFO info = FrameBitmapInfo(PresentCopy.width, PresentCopy.height);
    int32_t destW = dest.right - dest.left;
    int32_t destH = dest.bottom - dest.top;
    // ScanlineRows has one entry for each destination row, so a taller picture must not reach
    // PaintCrt. It is called last in the test: its 0 leads on to the plain stretch below.
    if (Settings.crt && destW <= SCANLINE_MAX_ROWS && destH <= SCANLINE_MAX_ROWS && destW > 0 &&
        destH > 0 && PaintCrt(dc, dest, info)) {
        return;
    }
    SetStretchBltMode(dc, Settings.smoothScaling ? HALFTONE : COLORONCOLOR);
    if (Settings.smoothScaling) {
        SetBrushOrgEx(dc, 0, 0, nullptr);
    }
    StretchDIBits(dc, dest.left, dest.top, destW, destH, 0, 0, PresentCopy.width,
                  PresentCopy.height, PresentCopy.pixels, &info, DIB_RGB_COLORS, SRCCOPY);
}
