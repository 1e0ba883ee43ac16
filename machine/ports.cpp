/*
 * Routes each one-byte IN and OUT to a device by its port number. The port ranges are tested
 * first, a switch then takes the single ports, and what is left goes to the unknown-port pair.
 * PortIn and PortOut test the ranges in the same order but differ in the switch, as some ports are
 * handled in one direction only.
 */
#include "machine/ports.h"

#include <cstdio>

#include "cpu/cpu.h"
#include "devices/dma.h"
#include "devices/game_port.h"
#include "devices/keyboard.h"
#include "devices/pic.h"
#include "devices/pit.h"
#include "devices/vga.h"
#include "machine/debug_switches.h"
#include "machine/run_ahead.h"
#include "sound/opl2.h"
#include "sound/sound_blaster.h"

namespace {

// The port log tells of the real frames only, not of frames run ahead and taken back.
uint8_t UnknownPortIn(uint16_t port) {
    if (Switches.portLog && !RunAhead.active) {
        std::fprintf(stderr, "in %04x at %04x:%04x\n", port, Cpu.startCS, Cpu.startIP);
    }
    return 0xFF;
}

void UnknownPortOut(uint16_t port, uint8_t value) {
    if (Switches.portLog && !RunAhead.active) {
        std::fprintf(stderr, "out %04x,%02x at %04x:%04x\n", port, value, Cpu.startCS, Cpu.startIP);
    }
}

// The first range stops just short of 20h, so the interrupt controller's ports still reach the
// switch.
int IsDmaPort(uint16_t port) {
    return port <= 0x1F || (port >= 0x80 && port <= 0x8F);
}

} // namespace

uint8_t PortIn(uint16_t port) {
    if (port >= 0x3B0 && port <= 0x3DF) {
        return VgaPortIn(port);
    }
    // Tested before the Sound Blaster range, which contains both ports: 228h would otherwise go to
    // SbPortRead.
    if (port == 0x228 || port == 0x229) {
        return AdlibPortRead(port);
    }
    if (port >= 0x210 && port <= 0x26F) {
        return SbPortRead(port);
    }
    if (IsDmaPort(port)) {
        return DmaPortRead(port);
    }
    switch (port) {
    case 0x20:
    case 0x21:
        return PicPortRead(port);
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x61:
        return PitPortRead(port);
    case 0x60:
        return KeyboardDataRead();
    case 0x64:
        return KeyboardStatusRead();
    case 0x201:
        return GamePortRead();
    case 0x388:
    case 0x389:
        return AdlibPortRead(port);
    // Port 43h has no case above, so reading it ends here with FFh, while PortOut passes a write
    // to it on to the timer.
    default:
        return UnknownPortIn(port);
    }
}

void PortOut(uint16_t port, uint8_t value) {
    if (port >= 0x3B0 && port <= 0x3DF) {
        VgaPortOut(port, value);
        return;
    }
    if (port == 0x228 || port == 0x229) {
        AdlibPortWrite(port, value);
        return;
    }
    if (port >= 0x210 && port <= 0x26F) {
        SbPortWrite(port, value);
        return;
    }
    if (IsDmaPort(port)) {
        DmaPortWrite(port, value);
        return;
    }
    switch (port) {
    case 0x20:
    case 0x21:
        PicPortWrite(port, value);
        return;
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
    case 0x61:
        PitPortWrite(port, value);
        return;
    // Named here so that these writes are dropped silently; in the default case they would show up
    // in the port log.
    case 0x60:
    case 0x64:
    case 0x201:
    case 0x3F2:
        return;
    case 0x388:
    case 0x389:
        AdlibPortWrite(port, value);
        return;
    default:
        UnknownPortOut(port, value);
        return;
    }
}
