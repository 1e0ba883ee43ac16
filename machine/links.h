// What the machine's own rooms call of the connections between devices.
#pragma once

#include <cstdint>

// The FM chip as the mixer takes its samples: a silent chip's samples are passed over and
// settled before the next port access.
struct FmLinkState {
    uint32_t samplesOwed = 0; // samples of a silent chip passed over and not yet caught up on
};

extern FmLinkState FmLink;

// The FM chip's ports (388h/389h and the Sound Blaster's 228h/229h), with the chip first
// brought up to date when the mixer has been passing over its silent samples.
uint8_t FmPortRead(uint16_t port);
void FmPortWrite(uint16_t port, uint8_t value);
// The chip is being reset: samples passed over before it no longer matter.
void FmForgetOwedSamples();
