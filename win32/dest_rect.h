// Where the picture goes inside the window's client area.
//
// The emulated VGA shows 320 x 200 (and other modes) on a 4:3 monitor, so its pixels are not
// square. With 4:3 correction the picture is stretched to a 4:3 shape; with integer scaling it
// keeps its pixel grid at a whole multiple; the smooth mode is 4:3 with a filtered stretch. The
// picture is always centred and the rest of the client area is black.
#pragma once

#include <cstdint>

#include "devices/frame_image.h"

// The last frame the host presented; a paused or covered window paints it again.
struct PresentCopyState {
    int32_t width = 320;
    int32_t height = 200;
    uint32_t pixels[FRAME_MAX_WIDTH * FRAME_MAX_HEIGHT] = {};
};

struct DestRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

extern PresentCopyState PresentCopy;

// Keeps a copy of a frame (at most 640 x 480 pixels).
void PresentCopyStore(const FrameImage& frame);
// The picture's rectangle for a frame of srcWidth x srcHeight in a client area of that size,
// by the display flags given.
DestRect DestRectFor(int32_t srcWidth, int32_t srcHeight, int aspect43, int integerScaling,
                     int32_t clientWidth, int32_t clientHeight);
// The picture's rectangle for the present copy and the current settings.
DestRect ComputeDestRect(int32_t clientWidth, int32_t clientHeight);
