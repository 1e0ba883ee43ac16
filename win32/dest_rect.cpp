/*
 * Keeps a copy of the last stored frame and works out where a picture goes in the client area.
 * PresentCopyStore sets the size that ComputeDestRect later hands to DestRectFor with the current
 * settings, so a rectangle asked for before a new frame is stored still follows the old size.
 */
#include "win32/dest_rect.h"

#include <algorithm>
#include <cstring>

#include "win32/settings.h"

PresentCopyState PresentCopy;

void PresentCopyStore(const FrameImage& frame) {
    int32_t width = std::clamp(frame.width, 0, FRAME_MAX_WIDTH);
    int32_t height = std::clamp(frame.height, 0, FRAME_MAX_HEIGHT);
    PresentCopy.width = width;
    PresentCopy.height = height;
    if (frame.pixels != nullptr) {
        std::memcpy(PresentCopy.pixels, frame.pixels,
                    static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    }
}

DestRect DestRectFor(int32_t srcWidth, int32_t srcHeight, int aspect43, int integerScaling,
                     int32_t clientWidth, int32_t clientHeight) {
    double srcW = srcWidth;
    double srcH = srcHeight;
    double effH = srcH;
    // Modes that already are 4:3 (640 x 480) keep their height.
    if (aspect43 && 3 * static_cast<int64_t>(srcWidth) != 4 * static_cast<int64_t>(srcHeight)) {
        // Three quarters of the width: 320 x 200 is laid out as 320 x 240.
        effH = srcW * 3 * 0.25;
    }
    double outW;
    double outH;
    if (integerScaling) {
        int k = 1;
        // Both directions must fit the next multiple: 320 x 240 in 1000 x 700 stops at 2, since 3
        // x 240 is 720. A client area smaller than the picture keeps k at 1, and the rectangle
        // then reaches past its edges.
        while ((k + 1) * srcW <= clientWidth &&
               static_cast<int32_t>((k + 1) * effH) <= clientHeight) {
            k++;
        }
        outW = k * srcW;
        outH = k * effH;
    } else {
        double s = std::min(clientWidth / srcW, clientHeight / effH);
        outW = s * srcW;
        outH = s * effH;
    }
    DestRect rect;
    rect.top = static_cast<int32_t>((clientHeight - outH) * 0.5 + 0.5);
    rect.left = static_cast<int32_t>((clientWidth - outW) * 0.5 + 0.5);
    rect.right = rect.left + static_cast<int32_t>(outW + 0.5);
    rect.bottom = rect.top + static_cast<int32_t>(outH + 0.5);
    return rect;
}

DestRect ComputeDestRect(int32_t clientWidth, int32_t clientHeight) {
    return DestRectFor(PresentCopy.width, PresentCopy.height, Settings.aspect43,
                       Settings.integerScaling, clientWidth, clientHeight);
}
