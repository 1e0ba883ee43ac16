/*
 * Scales a base client size by the dpi, then shrinks it until it fits the work area's height or is
 * small enough.
 */
#include "win32/window_size.h"

namespace {

constexpr int32_t BASE_CLIENT_WIDTH = 960;
constexpr int32_t BASE_CLIENT_HEIGHT = 720;
constexpr int32_t BASE_DPI = 96;
// Below this height the window is small enough whatever the work area; shrinking stops.
constexpr int32_t SHRINK_STOP_HEIGHT = 400;

} // namespace

int32_t MulDivRounded(int32_t a, int32_t b, int32_t c) {
    if (c == 0) {
        return -1;
    }
    int64_t product = static_cast<int64_t>(a) * b;
    // Half the divisor is added to the magnitude and the sign put back last, since integer
    // division truncates: 5 / 2 gives 3 and -5 / 2 gives -3.
    int64_t half = (c < 0 ? -static_cast<int64_t>(c) : c) / 2;
    int negative = (product < 0) != (c < 0);
    int64_t magnitude = product < 0 ? -product : product;
    int64_t divisor = c < 0 ? -static_cast<int64_t>(c) : c;
    int64_t result = (magnitude + half) / divisor;
    return static_cast<int32_t>(negative ? -result : result);
}

ClientSize InitialClientSize(int32_t dpi, int32_t workAreaHeight) {
    ClientSize size;
    size.width = MulDivRounded(BASE_CLIENT_WIDTH, dpi, BASE_DPI);
    size.height = MulDivRounded(BASE_CLIENT_HEIGHT, dpi, BASE_DPI);
    int32_t limit = workAreaHeight * 9 / 10;
    if (size.height > limit) {
        // At 192 dpi with a work area 1040 high the limit is 936, so 1920 x 1440 becomes 1440 x
        // 1080, then 1080 x 810.
        while (size.height > SHRINK_STOP_HEIGHT) {
            size.width = size.width * 3 / 4;
            size.height = size.height * 3 / 4;
            if (size.height <= limit) {
                break;
            }
        }
    }
    return size;
}
