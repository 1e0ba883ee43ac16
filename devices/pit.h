// The 8253 interval timer and system control port 61h with the PC speaker gate.
//
//   port  IN                          OUT
//   40h   channel 0 count             channel 0 count
//   41h   channel 1 count             channel 1 count
//   42h   channel 2 count             channel 2 count
//   43h   unknown (FFh)               control word: channel, access, mode; or latch
//   61h   system control: bits 0-3 as written, 10h refresh toggle, 20h channel 2 output
//                                     bits 0 and 1: speaker gate and data
//
// The timer is modelled by its counts, not by its output pins: only channel 0 raises
// interrupts (through the frame step's timer event, at nextTimerTick) and channel 2 feeds the
// speaker state that the mixer reads.
#pragma once

#include <cstdint>

#include "devices/machine_calls.h"

class StateFields;

struct PitChannel {
    uint32_t reload = 0;     // 1-65,536 once loaded (a written 0 means 65,536)
    uint8_t mode = 0;        // counter mode 0-5
    uint8_t access = 0;      // 1 low byte, 2 high byte, 3 low then high
    uint8_t writeToggle = 0; // access 3: the next data write is the high byte
    uint8_t readToggle = 0;  // access 3: the next data read is the high byte
    uint8_t lowByte = 0;     // low byte held until the high byte arrives
    uint16_t latchValue = 0; // count captured by a latch command
    int latched = 0;
    uint64_t start = 0; // PIT time of the last load
};

struct PitState {
    PitChannel channels[3];
    uint64_t nextTimerTick = TIME_NONE; // PIT time of channel 0's next IRQ 0, or TIME_NONE
    uint8_t systemControl = 0;          // last byte written to port 61h
};

// The PC speaker as the mixer sees it.
struct SpeakerState {
    int gate = 0;        // bits 0 and 1 of port 61h both set
    uint32_t period = 0; // channel 2's reload in PIT ticks, 1-65,536
};

extern PitState Pit;
extern SpeakerState Speaker;

// The records' fields in a save state (state_fields.h).
void PitStateFields(StateFields& fields, PitState& pit);
void SpeakerStateFields(StateFields& fields, SpeakerState& speaker);

// Loads a channel's count (0 = 65,536) and restarts it.
void PitLoadCount(int channel, uint32_t value);
// A channel's current count.
uint16_t PitReadCount(int channel);
// Channel 0 has reached nextTimerTick: IRQ 0, and the next tick (missed ticks are dropped).
void PitTimerEvent();
// Ports 40h-43h and 61h.
uint8_t PitPortRead(uint16_t port);
void PitPortWrite(uint16_t port, uint8_t value);
// Back to the power-on state: nothing loaded, speaker off.
void PitPowerOn();
// A machine start, whose clock begins again at 0: channel 0 at 65,536 in mode 3 with its first
// tick one period from now; channels 1 and 2 keep their counts and modes, counting from now.
void PitRestart();
