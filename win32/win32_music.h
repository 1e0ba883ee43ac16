// The choice between the DOS and the Amiga sound.
#pragma once

// Switches the music to the disk image's (true) or the game's own (false).
void SetAmigaSound(bool on);
