/*
 * Holds the request, in-service and mask bits of one interrupt controller in Pic and picks the
 * vector the processor takes next. PicRaise sets a request, PicPendingVector moves the winner into
 * service, and an end of interrupt written to port 20h frees the level again. Raising a request,
 * ending a level and writing the mask also set Cpu.irqCheck, so that the processor looks again.
 */
#include "devices/pic.h"

#include "cpu/machine_bus.h"
#include "state/state_fields.h"

PicState Pic;

namespace {

void EndLevel(int level) {
    Pic.isr = static_cast<uint8_t>(Pic.isr & ~(1u << level));
    PicLevelDone(level);
    // A request that the in-service bit blocked may now be delivered.
    Cpu.irqCheck = 1;
}

void CommandWrite(uint8_t value) {
    if (value & 0x10) {
        // ICW1: the vector base and cascade set-up that follow are swallowed.
        Pic.initStep = 1;
        Pic.imr = 0;
        Pic.isr = 0;
    } else if ((value & 0x18) == 0x08) {
        Pic.readIsr = (value & 0x03) == 0x03;
    } else if ((value & 0xE0) == 0x20) {
        PicEndOfInterrupt();
    } else if ((value & 0xE0) == 0x60) {
        // The low three bits name the level: 64h ends level 4 even if a higher one is in service.
        EndLevel(value & 0x07);
    }
}

void MaskWrite(uint8_t value) {
    // Three writes are swallowed after an ICW1: initStep goes from 1 to 2, to 3, then past 3 back
    // to 0.
    if (Pic.initStep != 0) {
        Pic.initStep++;
        if (Pic.initStep > 3) {
            Pic.initStep = 0;
        }
        return;
    }
    Pic.imr = value;
    Cpu.irqCheck = 1;
}

} // namespace

void PicPowerOn() {
    Pic = PicState{};
}

void PicRestart() {
    Pic.isr = 0;
    Pic.irr = 0;
    Pic.initStep = 0;
}

void PicRaise(int irq) {
    Pic.irr = static_cast<uint8_t>(Pic.irr | (1u << irq));
    Cpu.irqCheck = 1;
}

void PicClear(int irq) {
    Pic.irr = static_cast<uint8_t>(Pic.irr & ~(1u << irq));
}

int PicPendingVector() {
    for (int level = 0; level < 8; level++) {
        uint8_t bit = static_cast<uint8_t>(1u << level);
        // Testing isr before irr makes a level in service block itself and all lower ones: with
        // isr 02h, IRQ 0 still gets through but IRQ 1 and IRQ 3 wait.
        if (Pic.isr & bit) {
            return -1;
        }
        if ((Pic.irr & bit) && !(Pic.imr & bit)) {
            // Asking has a side effect: the request is used up here, so the caller must deliver
            // the vector it gets.
            Pic.isr |= bit;
            Pic.irr = static_cast<uint8_t>(Pic.irr & ~bit);
            return 0x08 + level;
        }
    }
    return -1;
}

void PicEndOfInterrupt() {
    for (int level = 0; level < 8; level++) {
        if (Pic.isr & (1u << level)) {
            EndLevel(level);
            return;
        }
    }
    Cpu.irqCheck = 1;
}

uint8_t PicPortRead(uint16_t port) {
    if (port == 0x21) {
        return Pic.imr;
    }
    return Pic.readIsr ? Pic.isr : Pic.irr;
}

void PicPortWrite(uint16_t port, uint8_t value) {
    if (port == 0x21) {
        MaskWrite(value);
    } else {
        CommandWrite(value);
    }
}

bool PicStateValid(const PicState& pic) {
    return pic.initStep <= 3;
}

// Field numbers are never used again for another field (state_fields.h).
void PicStateFields(StateFields& fields, PicState& pic) {
    fields.Field(1, pic.irr);
    fields.Field(2, pic.isr);
    // Only the mask starts non-zero in PicState, so its initial value is given here.
    fields.Field(3, pic.imr, uint8_t{0xB8});
    fields.Field(4, pic.initStep);
    fields.Field(5, pic.readIsr);
}
