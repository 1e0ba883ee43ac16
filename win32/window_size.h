// The window's first client size: 960 x 720 at 96 dpi, shrunk in steps of 3/4 when it would
// take more than 90% of the work area's height.
#pragma once

#include <cstdint>

struct ClientSize {
    int32_t width = 0;
    int32_t height = 0;
};

// a x b / c rounded to the nearest integer, halves away from zero; -1 when c is 0.
int32_t MulDivRounded(int32_t a, int32_t b, int32_t c);
// The client size for the system's dpi and the height of the primary work area.
ClientSize InitialClientSize(int32_t dpi, int32_t workAreaHeight);
