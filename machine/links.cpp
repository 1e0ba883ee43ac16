// The connections between devices that never include each other: where one must reach another,
// the machine passes the call on.
#include "machine/links.h"

#include <cstdio>

#include "cpu/cpu.h"
#include "devices/keyboard.h"
#include "devices/pic.h"
#include "devices/pit.h"
#include "machine/debug_switches.h"
#include "sound/adf.h"
#include "sound/audio_mixer.h"
#include "sound/dma.h"
#include "sound/opl2.h"
#include "sound/sound_blaster.h"
#include "sound/tfmx.h"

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

void SbBlockStarted(uint32_t length, int autoInit) {
    if (Switches.sbLog <= 0) {
        return;
    }
    uint32_t linear = DmaCurrentLinear();
    uint32_t sampled = length < 4096 ? length : 4096;
    uint64_t total = 0;
    for (uint32_t i = 0; i < sampled; i++) {
        total += GuestMemory[(linear + i) & 0xFFFFF];
    }
    unsigned avg = sampled ? static_cast<unsigned>(total / sampled) : 0;
    std::fprintf(stderr,
                 "sb block len %u auto %d rate %u dma %05x base %04x count %04x mode %02x mask %d "
                 "avg %u\n",
                 length, autoInit, Sb.sampleRate, linear, Dma.baseAddress, Dma.baseCount, Dma.mode,
                 Dma.masked, avg);
}

// The mixer's sources.
int AudioDigitalAt(uint64_t t) {
    return SbSampleAt(t);
}

uint32_t AudioSpeakerPeriod() {
    return Speaker.gate ? Speaker.period : 0;
}

FmLinkState FmLink;

namespace {

// A silent chip stays silent until a register is written, so the samples passed over are
// settled in one go before the next port access.
constexpr uint32_t FM_OWED_SETTLE_SAMPLES = 1u << 24;

void SettleFm() {
    if (FmLink.samplesOwed != 0) {
        OplSkip(FmLink.samplesOwed);
        FmLink.samplesOwed = 0;
    }
}

} // namespace

// A silent chip's samples are taken as zeros. Its true output then is a few LSB of negative DC
// (a silent slot's sine still gives -1 in its negative half), which the mixer's DC blocker
// removes anyway; an idle game costs next to nothing this way.
int AudioFmNext() {
    if (FmLink.samplesOwed != 0 || OplSilent()) {
        // Settled now and then, so that the count never wraps however long the game idles.
        if (++FmLink.samplesOwed == FM_OWED_SETTLE_SAMPLES) {
            SettleFm();
        }
        return 0;
    }
    return OplGenerate();
}

uint8_t FmPortRead(uint16_t port) {
    SettleFm();
    return AdlibPortRead(port);
}

void FmPortWrite(uint16_t port, uint8_t value) {
    SettleFm();
    AdlibPortWrite(port, value);
}

void FmForgetOwedSamples() {
    FmLink.samplesOwed = 0;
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

uint64_t AudioBlockEndTime() {
    return SbNextEventTime();
}

void AudioBlockEnd() {
    SbBlockDone();
}
