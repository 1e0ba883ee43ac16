#include "win32/state_slots.h"

#include <cstdio>

#include "win32/controls.h"

namespace {

std::u16string Utf16(const char* ascii) {
    std::u16string text;
    for (const char* p = ascii; *p != '\0'; p++) {
        text.push_back(static_cast<char16_t>(*p));
    }
    return text;
}

} // namespace

std::u16string StateSlotFolder(const std::u16string& settingsFolder, uint64_t identity) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(identity));
    return settingsFolder + u"\\states\\" + Utf16(hex);
}

std::u16string StateSlotFile(const std::u16string& slotFolder, int slot) {
    return slotFolder + u"\\slot" + Utf16(std::to_string(slot).c_str()) + u".state";
}

std::u16string SaveStateItemText(int slot) {
    std::u16string text = u"Save state " + Utf16(std::to_string(slot).c_str());
    return slot == 1 ? text + HotKeyMenuShortcut(HotKey::QuickSave) : text;
}

std::u16string LoadStateItemText(int slot, const std::tm* made, int damaged) {
    std::u16string text = u"Load state " + Utf16(std::to_string(slot).c_str());
    if (damaged) {
        text += u" (damaged)";
    } else if (made == nullptr) {
        text += u" (empty)";
    } else {
        char when[80];
        std::snprintf(when, sizeof when, " (%04d-%02d-%02d %02d:%02d:%02d)", made->tm_year + 1900,
                      made->tm_mon + 1, made->tm_mday, made->tm_hour, made->tm_min, made->tm_sec);
        text += Utf16(when);
    }
    return slot == 1 ? text + HotKeyMenuShortcut(HotKey::QuickLoad) : text;
}

std::u16string RewindItemText() {
    return RewindMenuText();
}
