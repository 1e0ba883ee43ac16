// The interval timer: its channels through ports 40h-43h, the missed-tick rule of its events,
// and port 61h's speaker gate and status bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cpu/cpu.h"
#include "devices/machine_calls.h"
#include "devices/pit.h"
#include "tests/support/device_seams.h"

namespace {

void SetPitTime(uint64_t pitTime) {
    Cpu.cycles = CyclesAt(pitTime);
}

class PitTest : public ::testing::Test {
protected:
    void SetUp() override {
        SeamsReset();
        PitPowerOn();
    }
};

TEST_F(PitTest, PitNowRoundsDownWithoutOverflow) {
    struct Case {
        uint64_t cycles;
        uint64_t pit;
    };
    const Case cases[] = {
        {0, 0},
        {20, 0},
        {21, 1},
        {24000000, 1193182},
        {24000000 + 21, 1193183},
        // Days of emulated time: the two-step division keeps the product in range.
        {24000000ull * 1000000000ull + 21, 1193182ull * 1000000000ull + 1},
        {UINT64_MAX,
         (UINT64_MAX / 24000000) * 1193182 + ((UINT64_MAX % 24000000) * 1193182) / 24000000},
    };
    for (const Case& c : cases) {
        Cpu.cycles = c.cycles;
        EXPECT_EQ(PitNow(), c.pit) << "cycles " << c.cycles;
    }
    for (uint64_t t : {1ull, 17024ull, 1193181ull, 1193182ull, 123456789ull}) {
        Cpu.cycles = CyclesAt(t);
        EXPECT_EQ(PitNow(), t);
        Cpu.cycles--;
        EXPECT_EQ(PitNow(), t - 1);
    }
}

TEST_F(PitTest, MachineStartCountReadsLowThenHighAndFalls) {
    SetPitTime(5000);
    PitRestart();
    EXPECT_EQ(Pit.nextTimerTick, 5000u + 65536);
    EXPECT_EQ(PitPortRead(0x40), 0x00);
    EXPECT_EQ(PitPortRead(0x40), 0x00);
    SetPitTime(5100);
    // 65,536 - 100 = FF9Ch
    EXPECT_EQ(PitPortRead(0x40), 0x9C);
    EXPECT_EQ(PitPortRead(0x40), 0xFF);
}

TEST_F(PitTest, ProgrammingChannelZeroRestartsTheTimer) {
    SetPitTime(1000);
    PitRestart();
    SetPitTime(3000);
    PitPortWrite(0x43, 0x36);
    EXPECT_EQ(Pit.nextTimerTick, 1000u + 65536) << "a control word alone restarts nothing";
    PitPortWrite(0x40, 0x9C);
    PitPortWrite(0x40, 0x2E);
    EXPECT_EQ(Pit.channels[0].reload, 11932u);
    EXPECT_EQ(Pit.channels[0].mode, 3);
    EXPECT_EQ(Pit.nextTimerTick, 3000u + 11932);
    EXPECT_EQ(Seams.scheduled, (std::vector<uint64_t>{3000u + 11932})) << "a slice ends there";
}

TEST_F(PitTest, LatchedCountSurvivesTime) {
    PitRestart();
    SetPitTime(0x1234);
    PitPortWrite(0x43, 0x00);
    SetPitTime(0x2000);
    uint16_t expected = static_cast<uint16_t>(65536 - 0x1234);
    EXPECT_EQ(PitPortRead(0x40), expected & 0xFF);
    SetPitTime(0x3000);
    EXPECT_EQ(PitPortRead(0x40), expected >> 8);
    EXPECT_EQ(Pit.channels[0].latched, 0);
    // Without a latch the halves come from two computations.
    EXPECT_EQ(PitPortRead(0x40), (65536 - 0x3000) & 0xFF);
}

TEST_F(PitTest, SingleByteAccessModes) {
    PitPortWrite(0x43, 0x90); // channel 2, low byte only, mode 0
    PitPortWrite(0x42, 0x40);
    EXPECT_EQ(Pit.channels[2].reload, 0x40u);
    PitPortWrite(0x43, 0xA4); // channel 2, high byte only, mode 2
    PitPortWrite(0x42, 0x02);
    EXPECT_EQ(Pit.channels[2].reload, 0x200u);
    EXPECT_EQ(Pit.channels[2].mode, 2);
    EXPECT_EQ(PitPortRead(0x42), 0x02);
    EXPECT_EQ(PitPortRead(0x42), 0x02) << "high-byte access reads the high byte every time";
    PitPortWrite(0x43, 0xBE); // mode 7 becomes mode 3
    EXPECT_EQ(Pit.channels[2].mode, 3);
}

TEST_F(PitTest, OneShotFiresOnceAndCountsOnThroughFfff) {
    SetPitTime(100);
    PitPortWrite(0x43, 0x30);
    PitPortWrite(0x40, 0x10);
    PitPortWrite(0x40, 0x00);
    EXPECT_EQ(Pit.nextTimerTick, 116u);
    EXPECT_EQ(Seams.scheduled, (std::vector<uint64_t>{116}));
    SetPitTime(116);
    EXPECT_EQ(PitReadCount(0), 0xFFFF);
    SetPitTime(117);
    EXPECT_EQ(PitReadCount(0), 0xFFFE);
    PitTimerEvent();
    EXPECT_EQ(Seams.raised, (std::vector<int>{0}));
    EXPECT_EQ(Pit.nextTimerTick, TIME_NONE);
}

TEST_F(PitTest, TimerEventDropsMissedTicks) {
    PitRestart();
    Pit.channels[0].reload = 1000;
    Pit.nextTimerTick = 1000;
    SetPitTime(1500);
    PitTimerEvent();
    EXPECT_EQ(Pit.nextTimerTick, 2000u);
    SetPitTime(7200);
    PitTimerEvent();
    EXPECT_EQ(Pit.nextTimerTick, 8200u);
    // One whole period late: the tick due now is dropped too, not raised at once.
    SetPitTime(9200);
    PitTimerEvent();
    EXPECT_EQ(Pit.nextTimerTick, 10200u);
    EXPECT_EQ(Seams.raised, (std::vector<int>{0, 0, 0})) << "one IRQ 0 per event";
}

TEST_F(PitTest, UnloadedChannelReadsWithoutFault) {
    SetPitTime(12345);
    PitPortWrite(0x43, 0xB6); // channel 2, mode 3, never loaded
    EXPECT_EQ(PitReadCount(2), 0);
    EXPECT_EQ(PitPortRead(0x61) & 0x20, 0);
}

TEST_F(PitTest, SpeakerFollowsPort61AndChannelTwo) {
    PitPortWrite(0x43, 0xB6);
    PitPortWrite(0x42, 1193 & 0xFF);
    PitPortWrite(0x42, 1193 >> 8);
    PitPortWrite(0x61, 0x03);
    EXPECT_EQ(Speaker.gate, 1);
    EXPECT_EQ(Speaker.period, 1193u);
    PitPortWrite(0x61, 0x01);
    EXPECT_EQ(Speaker.gate, 0);
    PitPortWrite(0x61, 0x03);
    PitPortWrite(0x42, 0);
    PitPortWrite(0x42, 0);
    EXPECT_EQ(Speaker.period, 65536u);
    EXPECT_EQ(Speaker.gate, 1);
}

TEST_F(PitTest, TheMixerHearsOfEverySpeakerChangeBeforeItAndOfNoOther) {
    struct Step {
        uint16_t port;
        uint8_t value;
        int changes; // AudioSourceChanges calls it makes
    };
    const Step steps[] = {
        {0x43, 0xB6, 0},        {0x42, 1193 & 0xFF, 0},
        {0x42, 1193 >> 8, 1}, // the period, gate shut
        {0x61, 0x03, 1},      // the gate opens
        {0x61, 0x83, 0},      // other bits of port 61h (a keyboard acknowledge): nothing changes
        {0x42, 1193 & 0xFF, 0}, {0x42, 1193 >> 8, 0}, // the same period again
        {0x42, 0x00, 0},        {0x42, 0x10, 1},      // another period
        {0x61, 0x01, 1},                              // the gate shuts
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << std::hex << s.port << " " << int(s.value));
        const int before = Seams.sourceChanges;
        const SpeakerState old = Speaker;
        PitPortWrite(s.port, s.value);
        EXPECT_EQ(Seams.sourceChanges - before, s.changes);
        if (s.changes == 0) {
            EXPECT_EQ(Speaker.gate, old.gate);
            EXPECT_EQ(Speaker.period, old.period);
        }
    }
}

TEST_F(PitTest, SystemControlReadShowsRefreshAndTimerTwo) {
    PitPortWrite(0x61, 0xF3);
    PitPortWrite(0x43, 0xB6);
    SetPitTime(1000);
    PitPortWrite(0x42, 100);
    PitPortWrite(0x42, 0);
    // Timer 2's output is high in the first half of each 100-tick period; the refresh bit
    // toggles every 18 ticks; bits 4-7 written are not read back.
    struct Case {
        uint64_t pit;
        int timerHigh;
    };
    const Case cases[] = {{1000, 1}, {1049, 1}, {1050, 0}, {1099, 0},
                          {1100, 1}, {1149, 1}, {1171, 0}};
    for (const Case& c : cases) {
        SetPitTime(c.pit);
        uint8_t expected = 0x03;
        if (c.timerHigh) {
            expected |= 0x20;
        }
        if ((c.pit / 18) & 1) {
            expected |= 0x10;
        }
        EXPECT_EQ(PitPortRead(0x61), expected) << "at " << c.pit;
    }
    SetPitTime(18 * 7);
    EXPECT_EQ(PitPortRead(0x61) & 0x10, 0x10);
    SetPitTime(18 * 8);
    EXPECT_EQ(PitPortRead(0x61) & 0x10, 0x00);
}

} // namespace
