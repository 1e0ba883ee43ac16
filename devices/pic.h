// The 8259 interrupt controller: one controller, vector base fixed at 08h, fixed priority with
// IRQ 0 highest.
//
//   port  IN                              OUT
//   20h   irr, or isr after OCW3 (0Bh)    ICW1 / OCW3 / end of interrupt (non-specific, specific)
//   21h   imr                             mask, or the swallowed ICW2-ICW4 after an ICW1
//
// PicRaise and PicClear (the request lines) are declared in devices/machine_calls.h, which every
// device includes.
#pragma once

#include <cstdint>

#include "devices/machine_calls.h"

class StateFields;

struct PicState {
    uint8_t irr = 0;      // bit n: IRQ n requested
    uint8_t isr = 0;      // bit n: IRQ n being served
    uint8_t imr = 0xB8;   // bit n: IRQ n masked (3, 4, 5 and 7 at power-on)
    uint8_t initStep = 0; // 1-3 while the bytes after an ICW1 are being swallowed
    int readIsr = 0;      // port 20h reads isr instead of irr
};

extern PicState Pic;

// Whether a saved record is one the controller can run on: a step of the initialisation
// sequence.
bool PicStateValid(const PicState& pic);
// The record's fields in a save state (state_fields.h).
void PicStateFields(StateFields& fields, PicState& pic);

// PicPendingVector, which the processor asks, is declared in cpu/machine_bus.h.
// Non-specific end of interrupt: the lowest in-service level is done.
void PicEndOfInterrupt();
// Ports 20h and 21h.
uint8_t PicPortRead(uint16_t port);
void PicPortWrite(uint16_t port, uint8_t value);
// Back to the power-on state.
void PicPowerOn();
// A machine start: nothing in service and nothing requested; the mask stays.
void PicRestart();

// An end of interrupt is passed on through the machine's links (devices/machine_links.h).
