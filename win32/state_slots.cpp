/*
 * Composes the paths of saved states and the menu texts that describe them; nothing here touches
 * the disk. StateSlotFolder gives the folder that StateSlotFile and AutoStateFile extend, and the
 * load and automatic items share StateDescription for the part in parentheses.
 */
#include "win32/state_slots.h"

#include <cstdio>

#include "win32/controls.h"

namespace {

// Widens each char unchanged, which is right for ASCII only; the callers here pass formatted
// numbers and dates.
std::u16string Utf16(const char* ascii) {
    std::u16string text;
    for (const char* p = ascii; *p != '\0'; p++) {
        text.push_back(static_cast<char16_t>(*p));
    }
    return text;
}

} // namespace

std::u16string StateSlotFolder(const std::u16string& settingsFolder, uint64_t identity) {
    // Sixteen digits and the terminator. Leading zeros keep folder names at one width: 0x1A gives
    // 000000000000001a.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(identity));
    return settingsFolder + u"\\states\\" + Utf16(hex);
}

std::u16string StateSlotFile(const std::u16string& slotFolder, int slot) {
    return slotFolder + u"\\slot" + Utf16(std::to_string(slot).c_str()) + u".state";
}

std::u16string SaveStateItemText(int slot) {
    std::u16string text = u"Save state " + Utf16(std::to_string(slot).c_str());
    // Slot 1 alone shows the shortcut, as the quick-save key acts on that slot.
    return slot == 1 ? text + HotKeyMenuShortcut(HotKey::QuickSave) : text;
}

std::u16string AutoStateFile(const std::u16string& slotFolder, int n) {
    return slotFolder + u"\\auto" + Utf16(std::to_string(n).c_str()) + u".state";
}

namespace {

std::u16string StateDescription(const std::tm* made, int damaged, uint64_t playSeconds) {
    // Tested before made, so a damaged state is reported as such even when made is null.
    if (damaged) {
        return u" (damaged)";
    }
    if (made == nullptr) {
        return u" (empty)";
    }
    char when[80];
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 print as 2026-12. The parenthesis
    // opened here is closed by the return below.
    std::snprintf(when, sizeof when, " (%04d-%02d-%02d %02d:%02d:%02d", made->tm_year + 1900,
                  made->tm_mon + 1, made->tm_mday, made->tm_hour, made->tm_min, made->tm_sec);
    std::u16string text = Utf16(when);
    // A play time of 0 is left out, leaving just the date.
    if (playSeconds != 0) {
        text += u", " + PlayTimeText(playSeconds) + u" played";
    }
    return text + u")";
}

} // namespace

std::u16string LoadStateItemText(int slot, const std::tm* made, int damaged, uint64_t playSeconds) {
    std::u16string text = u"Load state " + Utf16(std::to_string(slot).c_str()) +
                          StateDescription(made, damaged, playSeconds);
    return slot == 1 ? text + HotKeyMenuShortcut(HotKey::QuickLoad) : text;
}

std::u16string AutoStateItemText(int n, const std::tm* made, int damaged, uint64_t playSeconds) {
    return u"Automatic state " + Utf16(std::to_string(n).c_str()) +
           StateDescription(made, damaged, playSeconds);
}

std::u16string PlayTimeText(uint64_t seconds) {
    char text[40];
    // Hours are neither padded nor wrapped into days: 3725 seconds gives "1:02:05", and 360000
    // gives "100:00:00".
    std::snprintf(text, sizeof text, "%llu:%02u:%02u",
                  static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
    return Utf16(text);
}

std::u16string RewindItemText() {
    return RewindMenuText();
}
