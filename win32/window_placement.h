// Where the window was: kept in ZUB64.ini as "WindowPlacement=left,top,width,height,maximised"
// (the restored window's outer rectangle in screen pixels, and 1 when it was maximised), and
// given back at the next start only when the window would be usable there.
//
// Usable means a strip of the title bar, CAPTION_STRIP_PIXELS high and at least
// MIN_VISIBLE_PIXELS wide, lies on the work area of a monitor that exists now (a monitor
// unplugged since, or a resolution made smaller, leaves the window out of reach), and the size
// is one the window can have. Anything else, a damaged value included, gives the default place.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t PLACEMENT_MIN_WIDTH = 340; // the window's minimum tracking size
constexpr int32_t PLACEMENT_MIN_HEIGHT = 280;
constexpr int32_t PLACEMENT_MAX_EXTENT = 32767; // Windows' limit for window coordinates
constexpr int32_t CAPTION_STRIP_PIXELS = 16;
constexpr int32_t MIN_VISIBLE_PIXELS = 64;

struct WindowPlacementSetting {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    int maximised = 0;
};

struct ScreenRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// The setting's text, "200,150,1000,700,0".
std::u16string PlacementText(const WindowPlacementSetting& placement);
// Reads the text back: exactly five decimal integers separated by commas, the last 0 or 1;
// 0 (and placement untouched) for anything else.
int ParsePlacement(const std::u16string& text, WindowPlacementSetting* placement);
// Whether the window can be put back there, given the work areas of the monitors there are.
int PlacementUsable(const WindowPlacementSetting& placement, const ScreenRect* workAreas,
                    int count);
