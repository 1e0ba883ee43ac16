// The port map: which device answers which port, and what an unknown port does.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cpu/cpu.h"
#include "devices/keyboard.h"
#include "devices/machine_calls.h"
#include "devices/pic.h"
#include "devices/pit.h"
#include "machine/debug_switches.h"
#include "machine/machine_start.h"
#include "machine/ports.h"

namespace {

class PortsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both steps run before each test, because the processor and the devices are globals that
        // the test before has changed.
        ResetCpu(Cpu);
        MachinePowerOn();
    }
};

TEST_F(PortsTest, GamePortAndDeviceRangesAndUnknownPorts) {
    Switches.portLog = 1;
    // The log names the instruction by these two fields, which is where the 1234:0056 in the
    // expected text comes from.
    Cpu.startCS = 0x1234;
    Cpu.startIP = 0x0056;
    testing::internal::CaptureStderr();
    EXPECT_EQ(PortIn(0x201), 0xF0);
    PortOut(0x201, 0x00);
    // These ports read as FFh but are known to the map, so using them must leave the log empty
    // even with the switch on.
    for (uint16_t port : {0x3DF, 0x3B0, 0x220, 0x26F, 0x00, 0x1F, 0x83}) {
        EXPECT_EQ(PortIn(port), 0xFF) << std::hex << port;
        PortOut(port, 0x55);
    }
    // The OPL2's status: no timer has expired.
    EXPECT_EQ(PortIn(0x388) & 0xE0, 0x00);
    PortOut(0x388, 0x55);
    PortOut(0x3F2, 0x0C);
    PortOut(0x60, 0xAA);
    EXPECT_EQ(std::string(testing::internal::GetCapturedStderr()), "");

    testing::internal::CaptureStderr();
    EXPECT_EQ(PortIn(0x379), 0xFF);
    PortOut(0x378, 0x5A);
    // Being known can depend on the direction: 3F2h took a write silently above, yet reading it is
    // logged.
    EXPECT_EQ(PortIn(0x43), 0xFF);
    EXPECT_EQ(PortIn(0x3F2), 0xFF);
    EXPECT_EQ(std::string(testing::internal::GetCapturedStderr()),
              "in 0379 at 1234:0056\nout 0378,5a at 1234:0056\nin 0043 at 1234:0056\n"
              "in 03f2 at 1234:0056\n");

    Switches.portLog = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(PortIn(0x379), 0xFF);
    EXPECT_EQ(std::string(testing::internal::GetCapturedStderr()), "");
}

// The devices that are tested alone elsewhere, as the machine wires them: their ports, and an
// end of interrupt for level 1 passed from the interrupt controller to the keyboard.
TEST_F(PortsTest, TimerInterruptControllerAndKeyboardAnswerTheirPorts) {
    // B8h is 10111000b, which leaves levels 0, 1, 2 and 6 unmasked after power-on.
    EXPECT_EQ(PortIn(0x21), 0xB8);
    PortOut(0x21, 0x00);
    EXPECT_EQ(Pic.imr, 0x00);
    PortOut(0x20, 0x0B);
    EXPECT_EQ(Pic.readIsr, 1);
    // B6h selects channel 2, low byte then high byte, mode 3. 1193 is 04A9h, so A9h is sent first
    // and 04h second.
    PortOut(0x43, 0xB6);
    PortOut(0x42, 1193 & 0xFF);
    PortOut(0x42, 1193 >> 8);
    EXPECT_EQ(Pit.channels[2].reload, 1193u);
    EXPECT_EQ(PortIn(0x42), 1193 & 0xFF);
    PortOut(0x61, 0x03);
    EXPECT_EQ(Speaker.gate, 1);
    EXPECT_EQ(PortIn(0x61) & 0x0F, 0x03);
    PortOut(0x40, 0x10);
    PortOut(0x40, 0x00);
    EXPECT_EQ(Pit.channels[0].reload, 0x10u);
    EXPECT_EQ(PortIn(0x64), 0x14);

    // Levels 0 and 1 are both in service, so each specific end of interrupt below must clear its
    // own bit only: 03h, then 01h, then 00h.
    Pic.isr = 0x03;
    Keyboard.outputFull = 1;
    Keyboard.dataLatch = 0x1E;
    Keys.bytes[0] = 0x1F;
    Keys.head = 1;
    Cpu.cycles = CyclesAt(4000);
    EXPECT_EQ(PortIn(0x60), 0x1E);
    // Bit 0 is still set: reading port 60h does not empty the keyboard's output, the end of
    // interrupt for level 1 does.
    EXPECT_EQ(PortIn(0x64), 0x15);
    PortOut(0x20, 0x61);
    EXPECT_EQ(Pic.isr, 0x01);
    EXPECT_EQ(Keyboard.outputFull, 0);
    // The next key byte is due 600 PIT ticks after the end of interrupt at 4000.
    EXPECT_EQ(Keyboard.nextKeyEvent, 4600u);
    PortOut(0x20, 0x60);
    EXPECT_EQ(Pic.isr, 0x00);
    EXPECT_EQ(Keyboard.nextKeyEvent, 4600u) << "only level 1 reaches the keyboard";
}

} // namespace
