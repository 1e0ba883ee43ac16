// The links: calls a device (here, in sound/ or amiga/) makes that reach another device or room,
// which it never includes. The machine passes each one on: machine/links.cpp defines every call
// declared here, and nothing else. Devices see them through devices/machine_calls.h.
#pragma once

#include <cstdint>

struct AudioFrame; // sound/audio_mixer.h
struct DigitalRun; // sound/audio_mixer.h

// The interrupt controller: an end of interrupt has cleared level's in-service bit (for IRQ 1,
// the keyboard controller's latch is free for the next byte).
void PicLevelDone(int level);

// The DMA controller: whether the device on its channel is transferring, and how many bytes of
// its running block it has taken by now.
int DmaDeviceActive();
uint32_t DmaDeviceProgress();

// The Sound Blaster, from the DMA channel the card is wired to: whether the channel is unmasked,
// the byte `offset` bytes into the current block, and the end of a block.
int SbDmaReady();
uint8_t SbDmaByte(uint32_t offset);
void SbDmaBlockDone(uint32_t length);
// The Sound Blaster: a DMA block of `length` bytes starts (the ZUB_SBLOG line).
void SbBlockStarted(uint32_t length, int autoInit);

// The mixer's sources. The Sound Blaster's digital output at machine time t, in mixer units, as
// a run of one level with the time it may change.
DigitalRun AudioDigitalRunAt(uint64_t t);
// The PC speaker's square-wave period in PIT ticks, or 0 while its gate is closed.
uint32_t AudioSpeakerPeriod();
// The FM chip's next sample.
int AudioFmNext();
// A source the mixer follows by its changes of level (the Sound Blaster's output, the speaker)
// is about to change by a command at the present machine time: the mixer first takes in what
// came before, so that the change is heard from its own time.
void AudioSourceChanges();
// The Amiga music player's next frame; it runs whichever source is heard, to keep time.
AudioFrame AudioAmigaNext();
// The mixer's staged frames leave for the audio output.
void MixerFramesOut(const AudioFrame* frames, int count);

// The Amiga disk reader: the two TFMX files found on a disk, handed to the music player; 1 when
// it took them.
int AdfMusicFound(const uint8_t* module, uint64_t moduleSize, const uint8_t* samples,
                  uint64_t samplesSize);
