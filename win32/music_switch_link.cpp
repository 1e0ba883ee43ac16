// Where the Sound menu meets the sound-driver hooks' music switch: the hooks decide which song
// the Amiga player starts when the music source changes or a disk image arrives mid-game.
#include "win32/win32_host.h"

#include "game_hooks/sound_hooks.h"

void HostSetMusicSource(int amiga) {
    SetMusicSource(amiga ? 1 : 0);
}

void HostResumeAmigaSong() {
    ResumeAmigaSong();
}
