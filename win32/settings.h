// The Windows program's persisted settings and the small rules around them.
//
// The settings live in section "ZUB64" of ZUB64.ini as decimal integers:
//
//   key             default  meaning
//   Scale           1        0 = 4:3 aspect ratio, 1 = integer scaling, 2 = smooth scaling
//   Crt             0        CRT scanlines filter
//   FullScreen      0        start in full screen (held by the window while running)
//   Mute            0        sound muted
//   PauseInactive   1        pause and mute while another application is active
//   AmigaSound      0        Amiga (TFMX) music instead of the DOS sound
//   Volume          100      loudness in percent: 100, 75, 50 or 25
//   RunAhead        1        frames run ahead of each frame for its picture: 0, 1 or 2
//   Resume          1        at start, the automatic state the last run left: 0 never
//                            continue from it, 1 ask, 2 always continue
//   AutoStateSeconds 120     seconds of play between automatic states, 10 to 3600
//   Renderer        automatic  what draws the picture: d3d11, gdi (also the fallback), or
//                            automatic: d3d11, but gdi under Wine
//   Pacing          automatic  how frames meet the display: automatic, vrr, fixed or blend
//
// plus two paths, "GameDir" and "AmigaDisk", which the location searches keep. A value is
// written back as it is in force: a flag stored as 5 or -1 comes back as 1, a volume that is
// not one of the four steps as 100. The Amiga music is the exception: the user's choice stays in
// the file through a run that falls back to the DOS sound for want of the disk image. This file
// only knows the values and their order; the profile functions that read and write the file
// are the Windows host's.
#pragma once

#include <cstdint>
#include <string>

constexpr int SCALE_ASPECT_43 = 0;
constexpr int SCALE_INTEGER = 1;
constexpr int SCALE_SMOOTH = 2;
inline constexpr int VOLUME_STEPS[] = {100, 75, 50, 25}; // percent, loudest first
constexpr int RUN_AHEAD_DEFAULT = 1;
constexpr int RUN_AHEAD_MOST = 2;
constexpr int RESUME_NEVER = 0;
constexpr int RESUME_ASK = 1;
constexpr int RESUME_ALWAYS = 2;
constexpr int AUTO_STATE_DEFAULT_SECONDS = 120;
constexpr int AUTO_STATE_LEAST_SECONDS = 10;
constexpr int AUTO_STATE_MOST_SECONDS = 3600;
constexpr int RENDERER_D3D11 = 0;
constexpr int RENDERER_GDI = 1;
constexpr int RENDERER_AUTOMATIC = 2;

struct HostSettings {
    int scale = SCALE_INTEGER;
    int aspect43 = 0; // derived from scale
    int integerScaling = 1;
    int smoothScaling = 0;
    int crt = 0;
    int mute = 0;
    int pauseInactive = 1;
    int amigaSound = 0;       // in force for this run
    int amigaSoundChoice = 0; // what the user chose; the file keeps this one
    int volumePercent = 100;
    int runAhead = RUN_AHEAD_DEFAULT;
    int resume = RESUME_ASK;
    int autoStateSeconds = AUTO_STATE_DEFAULT_SECONDS;
    int renderer = RENDERER_AUTOMATIC;
    int pacing = 0; // a PacingMode (frame_pacing.h)
};

extern HostSettings Settings;

// Reads one integer key of section "ZUB64"; defaultValue when the key is absent. The value is
// the profile's unsigned reading of the text, so "-1" arrives as 0xFFFFFFFF.
using ProfileIntReader = uint32_t (*)(const char16_t* key, uint32_t defaultValue);
// Writes one key of section "ZUB64" as text; 0 when the file could not take it.
using ProfileStringWriter = int (*)(const char16_t* key, const char16_t* value);

// Sets Scale and its three display flags; anything but 0, 1 or 2 counts as 1.
void SetScale(uint32_t scale);
// Reads "Scale", "Crt", "Mute", "PauseInactive", "AmigaSound", "Volume", "RunAhead", "Resume"
// and "AutoStateSeconds", in that order. A Resume that is not 0, 1 or 2 counts as 1; an interval
// outside its range is taken to its nearer end.
void ReadSettings(ProfileIntReader read);
// The user's choice of music: in force and kept.
void ChooseAmigaSound(int on);
// Sets the volume; anything but one of VOLUME_STEPS counts as 100.
void SetVolume(uint32_t percent);
// Sets the frames run ahead; anything but 0 to RUN_AHEAD_MOST counts as RUN_AHEAD_DEFAULT.
void SetRunAhead(uint32_t frames);
// Writes "Scale", "Crt", "FullScreen", "Mute", "PauseInactive", "AmigaSound", "Volume",
// "RunAhead", "Resume" and "AutoStateSeconds", in that order, each as "%d"; 1 when every write
// went through.
int WriteSettings(ProfileStringWriter write, int fullScreen);
// Whether the sound is silenced: muted by the user, or paused while inactive.
int EffectiveMute(int inactive);
// The text keys "Renderer" and "Pacing" (any case; anything else counts as the default).
void ReadTextSettings(const char16_t* renderer, const char16_t* pacing);
// The decimal text of a value, as the settings file holds it.
std::u16string SettingText(int value);
