/*
 * Holds the settings in force and the rules that bring stored values into range. ReadSettings
 * passes each number through a setter or its own check, so Settings ends up with usable values
 * whatever the file held; ReadTextSettings does the same for the two text keys. WriteSettings
 * sends the numeric values back through SettingText, but neither renderer nor pacing.
 */
#include "win32/settings.h"

#include "win32/frame_pacing.h"

HostSettings Settings;

void SetScale(uint32_t scale) {
    // Being unsigned, a stored "-1" arrives as 0xFFFFFFFF and falls back here too.
    if (scale > SCALE_SMOOTH) {
        scale = SCALE_INTEGER;
    }
    Settings.scale = static_cast<int>(scale);
    // Smooth scaling also keeps the 4:3 shape, so two of the three scales set this flag.
    Settings.aspect43 = scale == SCALE_ASPECT_43 || scale == SCALE_SMOOTH;
    Settings.integerScaling = scale == SCALE_INTEGER;
    Settings.smoothScaling = scale == SCALE_SMOOTH;
}

void SetVolume(uint32_t percent) {
    // The fallback is set first and replaced only by an exact match: 50 stays 50, while 60 becomes
    // 100 and not the nearest step.
    Settings.volumePercent = 100;
    for (int step : VOLUME_STEPS) {
        if (percent == static_cast<uint32_t>(step)) {
            Settings.volumePercent = step;
        }
    }
}

void SetRunAhead(uint32_t frames) {
    // Out of range means the default, not the nearest end: 3 becomes 1, not 2.
    Settings.runAhead = frames <= static_cast<uint32_t>(RUN_AHEAD_MOST) ? static_cast<int>(frames)
                                                                        : RUN_AHEAD_DEFAULT;
}

void ReadSettings(ProfileIntReader read) {
    SetScale(read(u"Scale", SCALE_INTEGER));
    // Any non-zero text turns a flag on; it is written back as the 1 in force.
    Settings.crt = read(u"Crt", 0) != 0;
    Settings.mute = read(u"Mute", 0) != 0;
    Settings.pauseInactive = read(u"PauseInactive", 1) != 0;
    ChooseAmigaSound(read(u"AmigaSound", 0) != 0);
    SetVolume(read(u"Volume", 100));
    SetRunAhead(read(u"RunAhead", RUN_AHEAD_DEFAULT));
    uint32_t resume = read(u"Resume", RESUME_ASK);
    Settings.resume = resume <= RESUME_ALWAYS ? static_cast<int>(resume) : RESUME_ASK;
    // Unsigned: "-1" is far beyond the most.
    uint32_t seconds = read(u"AutoStateSeconds", AUTO_STATE_DEFAULT_SECONDS);
    // The range is checked before the cast, so the conversion to int can't overflow: 5 becomes 10,
    // and 0xFFFFFFFF becomes 3600.
    Settings.autoStateSeconds =
        seconds < AUTO_STATE_LEAST_SECONDS
            ? AUTO_STATE_LEAST_SECONDS
            : (seconds > AUTO_STATE_MOST_SECONDS ? AUTO_STATE_MOST_SECONDS
                                                 : static_cast<int>(seconds));
}

void ChooseAmigaSound(int on) {
    Settings.amigaSound = on != 0;
    Settings.amigaSoundChoice = on != 0;
}

int WriteSettings(ProfileStringWriter write, int fullScreen) {
    int ok = write(u"Scale", SettingText(Settings.scale).c_str());
    // Combining with &= instead of && keeps going after a failed write, so the remaining keys are
    // still attempted.
    ok &= write(u"Crt", SettingText(Settings.crt).c_str());
    // Settings has no full-screen field, so the caller supplies the window's state.
    ok &= write(u"FullScreen", SettingText(fullScreen != 0).c_str());
    ok &= write(u"Mute", SettingText(Settings.mute).c_str());
    ok &= write(u"PauseInactive", SettingText(Settings.pauseInactive).c_str());
    // Writes the choice and not amigaSound, which may differ from it during a run.
    ok &= write(u"AmigaSound", SettingText(Settings.amigaSoundChoice).c_str());
    ok &= write(u"Volume", SettingText(Settings.volumePercent).c_str());
    ok &= write(u"RunAhead", SettingText(Settings.runAhead).c_str());
    ok &= write(u"Resume", SettingText(Settings.resume).c_str());
    ok &= write(u"AutoStateSeconds", SettingText(Settings.autoStateSeconds).c_str());
    return ok;
}

int EffectiveMute(int inactive) {
    return Settings.mute != 0 || (inactive != 0 && Settings.pauseInactive != 0);
}

namespace {

// Compares without regard to ASCII case; lower must already be in lower case. A shorter text stops
// at its terminator, which differs from the expected letter, and the final check rejects a longer
// one such as "gdi2".
int SameText(const char16_t* text, const char16_t* lower) {
    for (; *lower != u'\0'; text++, lower++) {
        char16_t c = *text >= u'A' && *text <= u'Z' ? static_cast<char16_t>(*text + 32) : *text;
        if (c != *lower) {
            return 0;
        }
    }
    return *text == u'\0';
}

} // namespace

void ReadTextSettings(const char16_t* renderer, const char16_t* pacing) {
    Settings.renderer = SameText(renderer, u"gdi")     ? RENDERER_GDI
                        : SameText(renderer, u"d3d11") ? RENDERER_D3D11
                                                       : RENDERER_AUTOMATIC;
    // The index of a name is stored as the pacing mode, so the order here must follow the
    // PacingMode values.
    const char16_t* const names[PACING_MODE_COUNT] = {u"automatic", u"vrr", u"fixed", u"blend"};
    Settings.pacing = PACING_AUTOMATIC;
    for (int mode = 0; mode < PACING_MODE_COUNT; mode++) {
        if (SameText(pacing, names[mode])) {
            Settings.pacing = mode;
        }
    }
}

std::u16string SettingText(int value) {
    std::u16string digits;
    // Through 64 bits so that the most negative int has a magnitude too.
    int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
    // The body runs at least once, so 0 gives "0". Digits go in at the front: -120 grows as "0",
    // "20", "120" and then takes its sign.
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
        digits.insert(digits.begin(), u'-');
    }
    return digits;
}
