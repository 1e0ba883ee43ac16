/*
 * Builds screenshot file names and the 4:3 version of a frame. A caller gets the size from
 * ScreenshotStretchedSize first and passes it to ScreenshotStretch; the {0, 0} size makes that
 * loop draw nothing.
 */
#include "win32/screenshot.h"

namespace {

// Collects digits lowest first, pads with zeros and appends them in reverse: 7 at two digits
// becomes "07". A negative value is written as 0, and digits must not exceed the buffer's 12.
void AppendNumber(std::u16string& text, int value, int digits) {
    char16_t buffer[12];
    int n = 0;
    uint32_t magnitude = value < 0 ? 0u : static_cast<uint32_t>(value);
    do {
        buffer[n++] = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0 && n < 11);
    while (n < digits) {
        buffer[n++] = u'0';
    }
    while (n > 0) {
        text += buffer[--n];
    }
}

} // namespace

std::u16string ScreenshotFileName(const ScreenshotTime& time, int copy, int stretched) {
    // Year first and every field at full width: the names sort as the times do.
    std::u16string name = u"ZUB ";
    AppendNumber(name, time.year, 4);
    name += u'-';
    AppendNumber(name, time.month, 2);
    name += u'-';
    AppendNumber(name, time.day, 2);
    name += u' ';
    AppendNumber(name, time.hour, 2);
    name += u'-';
    AppendNumber(name, time.minute, 2);
    name += u'-';
    AppendNumber(name, time.second, 2);
    if (copy > 1) {
        name += u" (";
        AppendNumber(name, copy, 1);
        name += u')';
    }
    if (stretched) {
        name += u" 4-3";
    }
    name += u".png";
    return name;
}

PictureSize ScreenshotStretchedSize(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 ||
        3 * static_cast<int64_t>(width) == 4 * static_cast<int64_t>(height)) {
        return PictureSize{};
    }
    // Adding 2 before dividing by 4 rounds to nearest, halves up: 320 gives 962 / 4 = 240, and 322
    // gives 968 / 4 = 242.
    return PictureSize{width, static_cast<int32_t>((3 * static_cast<int64_t>(width) + 2) / 4)};
}

void ScreenshotStretch(const uint32_t* from, int32_t width, int32_t height, uint32_t* to,
                       PictureSize size) {
    for (int32_t y = 0; y < size.height; y++) {
        // For 200 rows stretched to 240, result rows 0 to 5 read source rows 0, 0, 1, 2, 3, 4, so
        // one row in six is doubled.
        const int64_t sy = static_cast<int64_t>(y) * height / size.height;
        const uint32_t* row = from + sy * width;
        uint32_t* out = to + static_cast<int64_t>(y) * size.width;
        for (int32_t x = 0; x < size.width; x++) {
            out[x] = row[static_cast<int64_t>(x) * width / size.width];
        }
    }
}
