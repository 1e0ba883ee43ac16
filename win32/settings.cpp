#include "win32/settings.h"

HostSettings Settings;

void SetScale(uint32_t scale) {
    if (scale > SCALE_SMOOTH) {
        scale = SCALE_INTEGER;
    }
    Settings.scale = static_cast<int>(scale);
    Settings.aspect43 = scale == SCALE_ASPECT_43 || scale == SCALE_SMOOTH;
    Settings.integerScaling = scale == SCALE_INTEGER;
    Settings.smoothScaling = scale == SCALE_SMOOTH;
}

void ReadSettings(ProfileIntReader read) {
    SetScale(read(u"Scale", SCALE_INTEGER));
    // A flag keeps the value it was read with; only a command that toggles it stores 0 or 1.
    Settings.crt = static_cast<int>(read(u"Crt", 0));
    Settings.mute = static_cast<int>(read(u"Mute", 0));
    Settings.pauseInactive = static_cast<int>(read(u"PauseInactive", 1));
    Settings.amigaSound = static_cast<int>(read(u"AmigaSound", 0));
}

void WriteSettings(ProfileStringWriter write, int fullScreen) {
    write(u"Scale", SettingText(Settings.scale).c_str());
    write(u"Crt", SettingText(Settings.crt).c_str());
    write(u"FullScreen", SettingText(fullScreen).c_str());
    write(u"Mute", SettingText(Settings.mute).c_str());
    write(u"PauseInactive", SettingText(Settings.pauseInactive).c_str());
    write(u"AmigaSound", SettingText(Settings.amigaSound).c_str());
}

int EffectiveMute(int inactive) {
    return Settings.mute != 0 || (inactive != 0 && Settings.pauseInactive != 0);
}

std::u16string SettingText(int value) {
    std::u16string digits;
    // Through 64 bits so that the most negative int has a magnitude too.
    int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
        digits.insert(digits.begin(), u'-');
    }
    return digits;
}
