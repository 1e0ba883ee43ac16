// Where the Sound menu meets the sound-driver hooks' music switch. The hooks decide which song
// the Amiga player starts when the music source changes or a disk image arrives mid-game; until
// they are linked in, the mixer's source is switched directly and no song is resumed.
#include "host/win32_host.h"

#include "sound/audio_mixer.h"

void HostSetMusicSource(int amiga) {
    Mixer.musicSource = amiga ? 1 : 0;
}

void HostResumeAmigaSong() {}
