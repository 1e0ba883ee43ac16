// The links between devices that never include each other: where one must reach another, the
// machine passes the call on.
#include "devices/machine_links.h"

#include "amiga/adf.h"
#include "amiga/tfmx.h"
#include "audio_out/audio_output.h"
#include "cpu/cpu.h"
#include "devices/dma.h"
#include "devices/keyboard.h"
#include "devices/pic.h"
#include "devices/pit.h"
#include "dos/dos_common.h"
#include "game_hooks/sound_hooks.h"
#include "machine/debug_switches.h"
#include "machine/run_ahead.h"
#include "sound/audio_mixer.h"
#include "sound/opl2.h"
#include "sound/sound_blaster.h"

// An end of interrupt for IRQ 1 frees the keyboard controller's latch for the next byte.
void PicLevelDone(int level) {
    if (level == 1) {
        KeyboardEndOfInterrupt();
    }
}

// The Sound Blaster's output comes through DMA channel 1.
int SbDmaReady() {
    return Dma.masked == 0;
}

uint8_t SbDmaByte(uint32_t offset) {
    return DmaReadByte(offset);
}

void SbDmaBlockDone(uint32_t length) {
    DmaBlockDone(length);
}

int DmaDeviceActive() {
    return Sb.transferActive;
}

uint32_t DmaDeviceProgress() {
    return SbBytesTaken(PitNow());
}

// The block log is the DMA controller's: it knows where the block lies in guest memory.
void SbBlockStarted(uint32_t length, int autoInit) {
    if (Switches.sbLog > 0 && !RunAhead.active) {
        DmaLogBlockStart(length, autoInit, Sb.sampleRate);
    }
}

// The logs of the DOS services and of the sound hooks are switches of the process. Like every
// log, they tell of the real frames only: what frames run ahead did is taken back.
bool DosLogEnabled() {
    return Switches.dosLog != 0 && !RunAhead.active;
}

bool SoundLogEnabled() {
    return Switches.sndLog != 0 && !RunAhead.active;
}

// The mixer's sources.
DigitalRun AudioDigitalRunAt(uint64_t t) {
    SbOutputRun run = SbOutputAt(t);
    return DigitalRun{run.level, run.next, run.rate, run.sample, run.blockStart, run.since};
}

uint32_t AudioSpeakerPeriod() {
    return Speaker.gate ? Speaker.period : 0;
}

void AudioSourceChanges() {
    // Up to the present, but not past the end of a Sound Blaster block that the frame step has
    // yet to end.
    const uint64_t now = PitNow();
    const uint64_t blockEnd = SbNextEventTime();
    MixerProduceBefore(now < blockEnd ? now : blockEnd);
}

int AudioFmNext() {
    return OplMixerNext();
}

AudioFrame AudioAmigaNext() {
    TfmxFrame frame = TfmxRender();
    return AudioFrame{Clamp16(frame.left), Clamp16(frame.right)};
}

// The disk reader hands what it found to the TFMX player.
int AdfMusicFound(const uint8_t* module, uint64_t moduleSize, const uint8_t* samples,
                  uint64_t samplesSize) {
    return TfmxLoad(module, moduleSize, samples, samplesSize);
}

// The mixer's pushes go to the host's output, except those of frames run ahead, which are heard
// when the real frames come to them.
void MixerFramesOut(const AudioFrame* frames, int count) {
    if (RunAhead.active) {
        return;
    }
    AudioSubmit(frames, count);
}
