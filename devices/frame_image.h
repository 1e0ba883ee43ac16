// The picture of one video frame, as the renderer hands it to the host.
#pragma once

#include <cstdint>

constexpr int32_t FRAME_MAX_WIDTH = 640;
constexpr int32_t FRAME_MAX_HEIGHT = 480;

struct FrameImage {
    int32_t width = 0;
    int32_t height = 0;
    // width x height pixels 00RRGGBBh, rows from the top, no padding; owned by the renderer and
    // valid until the next RenderFrame.
    const uint32_t* pixels = nullptr;
};
