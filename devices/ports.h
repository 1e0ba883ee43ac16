// The I/O port map and the small devices behind it: the 8259 interrupt controller, the 8253
// interval timer, system control port 61h (the PC speaker gate) and an empty game port.
//
// Every IN and OUT of the processor arrives here one byte at a time and is routed by port:
//
//   ports               IN                          OUT
//   3B0h-3DFh           VGA                         VGA
//   210h-26Fh           Sound Blaster               Sound Blaster
//   00h-1Fh, 80h-8Fh    DMA controller and pages    DMA controller and pages
//   20h                 irr, or isr after OCW3      ICW1 / OCW3 / end of interrupt
//   21h                 imr                         mask (or the swallowed ICW2-4)
//   40h-42h             timer counters              timer counters
//   43h                 unknown                     timer control word
//   60h                 keyboard data               ignored
//   61h                 system control              system control
//   64h                 keyboard status             ignored
//   201h                F0h (no joystick)           ignored
//   388h, 389h          OPL2 status                 OPL2 address / data
//   3F2h                unknown                     ignored
//   anything else       unknown: FFh                ignored
//
// One controller with its vector base fixed at 08h; fixed priority, IRQ 0 highest. The timer
// is modelled by its counts, not by its output pins: only channel 0 raises interrupts (through
// the frame step's timer event) and channel 2 feeds the speaker state.
//
// Machine time for every device is the PIT tick, 1,193,182 per second, derived from the
// processor's cycle counter by PitNow.
#pragma once

#include <cstdint>

constexpr uint64_t PIT_TICKS_PER_SECOND = 1193182;
constexpr uint64_t TIME_NONE = UINT64_MAX;

struct PicState {
    uint8_t irr = 0;      // bit n: IRQ n requested
    uint8_t isr = 0;      // bit n: IRQ n being served
    uint8_t imr = 0xB8;   // bit n: IRQ n masked (3, 4, 5 and 7 at power-on)
    uint8_t initStep = 0; // 1-3 while the bytes after an ICW1 are being swallowed
    int readIsr = 0;      // port 20h reads isr instead of irr
};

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
};

// The PC speaker as the mixer sees it.
struct SpeakerState {
    int gate = 0;        // bits 0 and 1 of port 61h both set
    uint32_t period = 0; // channel 2's reload in PIT ticks, 1-65,536
};

extern PicState Pic;
extern PitState Pit;
extern SpeakerState Speaker;
extern uint64_t nextTimerTick; // PIT time of channel 0's next IRQ 0, or TIME_NONE
extern uint8_t systemControl;  // last byte written to port 61h
extern int portLog;            // log accesses to ports nothing owns

// One byte from / to an I/O port.
uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);

// The machine time in PIT ticks, from the processor's cycle counter, rounding down.
uint64_t PitNow();

// Requests interrupt level irq (0-7) and makes the run loop look for a vector.
void PicRaise(int irq);
// Withdraws a request.
void PicClear(int irq);
// The vector (08h-0Fh) of the highest-priority deliverable request, marked in service; or -1.
int PicPendingVector();
// Non-specific end of interrupt: the lowest in-service level is done.
void PicEndOfInterrupt();

// Loads a channel's count (0 = 65,536) and restarts it.
void PitLoadCount(int channel, uint32_t value);
// A channel's current count.
uint16_t PitReadCount(int channel);
// Channel 0 has reached nextTimerTick: IRQ 0, and the next tick (missed ticks are dropped).
void PitTimerEvent();

// Back to the power-on state of every device in this file.
void PortsPowerOn();
// The machine start's timer: channel 0 at 65,536 in mode 3, first tick one period from now.
void PitStartChannel0();
