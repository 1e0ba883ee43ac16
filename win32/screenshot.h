// Screenshots: the emulated frame itself (not the scaled window), and when its pixels are not
// square also the shape the player sees, under a name that sorts by the time it was taken.
//
//   ZUB 2026-12-18 14-03-05.png        the frame at 1x
//   ZUB 2026-12-18 14-03-05 4-3.png    the same frame stretched to 4:3 (320 x 200 -> 320 x 240)
//   ZUB 2026-12-18 14-03-05 (2).png    a second screenshot within the same second
//
// The stretch repeats rows by nearest neighbour, row y of the result being source row
// y x height / stretchedHeight, as the window's own nearest-neighbour path draws them.
#pragma once

#include <cstdint>
#include <string>

// The local time a screenshot is taken, as the clock shows it.
struct ScreenshotTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

struct PictureSize {
    int32_t width = 0;
    int32_t height = 0;
};

// The file name of a screenshot: copy 1 is the first of its second, copy n > 1 gets " (n)";
// stretched names the 4:3 picture.
std::u16string ScreenshotFileName(const ScreenshotTime& time, int copy, int stretched);
// The size of the 4:3 picture of a width x height frame: the width kept, the height width x 3/4
// rounded; {0, 0} when the frame already is 4:3 (or is empty).
PictureSize ScreenshotStretchedSize(int32_t width, int32_t height);
// Fills `to` (size.width x size.height pixels, rows from the top) from the frame `from` by
// nearest neighbour.
void ScreenshotStretch(const uint32_t* from, int32_t width, int32_t height, uint32_t* to,
                       PictureSize size);
