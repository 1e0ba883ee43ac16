/*
 * Turns a window's place into five comma-separated numbers and back, and judges whether that place
 * still suits the monitors. PlacementText and ParsePlacement mirror each other, so the second
 * accepts whatever the first writes. ParsePlacement checks form and 32-bit range only; whether the
 * size and position make sense is left to PlacementUsable.
 */
#include "win32/window_placement.h"

#include <algorithm>

namespace {

void AppendInt(std::u16string& text, int32_t value) {
    // Widened before the sign is dropped, because the magnitude of INT32_MIN does not fit 32 bits.
    int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
    char16_t digits[12];
    int n = 0;
    // Digits come out last first, 150 as 0, 5, 1, and are appended backwards below. Testing at the
    // end lets zero still give one digit.
    do {
        digits[n++] = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
        text += u'-';
    }
    while (n > 0) {
        text += digits[--n];
    }
}

// One field: an optional minus and 1 to 10 digits that fit 32 bits. Moves pos past it.
int ParseField(const std::u16string& text, size_t& pos, int32_t& value) {
    int negative = pos < text.size() && text[pos] == u'-';
    pos += static_cast<size_t>(negative);
    int64_t magnitude = 0;
    size_t digits = 0;
    // An eleventh digit is read so that the check below can refuse it; stopping there also keeps
    // magnitude far from overflowing.
    while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9' && digits <= 10) {
        magnitude = magnitude * 10 + (text[pos] - u'0');
        pos++;
        digits++;
    }
    if (digits == 0 || digits > 10) {
        return 0;
    }
    int64_t signedValue = negative ? -magnitude : magnitude;
    // Ten digits can still be too large: -2147483648 passes, 2147483648 does not.
    if (signedValue < INT32_MIN || signedValue > INT32_MAX) {
        return 0;
    }
    value = static_cast<int32_t>(signedValue);
    return 1;
}

} // namespace

std::u16string PlacementText(const WindowPlacementSetting& placement) {
    std::u16string text;
    AppendInt(text, placement.left);
    text += u',';
    AppendInt(text, placement.top);
    text += u',';
    AppendInt(text, placement.width);
    text += u',';
    AppendInt(text, placement.height);
    text += u',';
    AppendInt(text, placement.maximised != 0);
    return text;
}

int ParsePlacement(const std::u16string& text, WindowPlacementSetting* placement) {
    int32_t fields[5] = {};
    size_t pos = 0;
    for (int i = 0; i < 5; i++) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != u',') {
                return 0;
            }
            pos++;
        }
        if (!ParseField(text, pos, fields[i])) {
            return 0;
        }
    }
    if (pos != text.size() || (fields[4] != 0 && fields[4] != 1)) {
        return 0;
    }
    *placement = WindowPlacementSetting{fields[0], fields[1], fields[2], fields[3], fields[4]};
    return 1;
}

int PlacementUsable(const WindowPlacementSetting& placement, const ScreenRect* workAreas,
                    int count) {
    const WindowPlacementSetting& p = placement;
    // Width and height are bounded first, so the subtractions cannot overflow: a width of 1000
    // allows left up to 31767.
    if (p.width < PLACEMENT_MIN_WIDTH || p.height < PLACEMENT_MIN_HEIGHT ||
        p.width > PLACEMENT_MAX_EXTENT || p.height > PLACEMENT_MAX_EXTENT ||
        p.left < -PLACEMENT_MAX_EXTENT || p.top < -PLACEMENT_MAX_EXTENT ||
        p.left > PLACEMENT_MAX_EXTENT - p.width || p.top > PLACEMENT_MAX_EXTENT - p.height) {
        return 0;
    }
    const int64_t right = static_cast<int64_t>(p.left) + p.width;
    for (int i = 0; i < count; i++) {
        const ScreenRect& area = workAreas[i];
        // The title bar's top rows lie on this monitor: the window can be taken by them.
        const int64_t overlap =
            std::min<int64_t>(right, area.right) - std::max<int64_t>(p.left, area.left);
        // On an area from 0 to 1920, a window 1000 wide at left 1856 shows 64 pixels and passes;
        // at 1857 it fails. A window wholly to one side gives a zero or negative overlap.
        if (p.top >= area.top &&
            static_cast<int64_t>(p.top) + CAPTION_STRIP_PIXELS <= area.bottom &&
            overlap >= MIN_VISIBLE_PIXELS) {
            return 1;
        }
    }
    return 0;
}
