// The Sound Blaster DSP and DMA channel 1: reset and identification, time constants, DMA
// blocks in single-cycle and auto-init mode with IRQ 7 at the block's end, what the card plays.
#include "sound/sound_blaster.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio_out/audio_output.h"
#include "cpu/cpu.h"
#include "cpu/run_loop.h"
#include "devices/dma.h"
#include "devices/pic.h"
#include "devices/pit.h"
#include "dos/dos_common.h"
#include "machine/frame_step.h"
#include "machine/machine_start.h"
#include "machine/ports.h"
#include "sound/audio_mixer.h"
#include "sound/opl2.h"
#include "tests/support/test_host.h"

namespace {

// Drives the card through its port functions and checks the samples it gives, its interrupt
// requests and the chip state left behind. The devices, processor and guest memory are globals, so
// SetUp rebuilds them before each test. Two clocks matter: At sets the processor time at which
// port accesses happen, while AudioAdvanceTo moves the audio timeline, on which blocks end and
// raise IRQ 7. A block test therefore calls ProgramDma, then At, then sends the start command with
// Dsp, and finally advances the timeline to just before and onto the block's end.
class SoundBlasterTest : public testing::Test {
protected:
    void SetUp() override {
        TestHostReset();
        ResetCpu(Cpu);
        MachinePowerOn();
        // SbReset keeps the sample rate, the block size and the DMA registers, so both structures
        // are replaced first. Without that, a rate set by an earlier test would shift the tick
        // counts worked out for the default 11,025 Hz.
        Sb = SbDsp{};
        Dma = DmaChannel{};
        SbReset();
        AudioTimelineReset();
        AudioOpen(nullptr);
    }

    // Moves only the processor's clock. No block ends here; that takes an AudioAdvanceTo or a port
    // access that looks at the time.
    static void At(uint64_t pitTime) { Cpu.cycles = CyclesAt(pitTime); }

    // Port 22Eh gives FFh while a byte waits and 7Fh once the queue is empty, which ends the loop.
    // Its read also acknowledges IRQ 7, so a test must check Irq7 before calling this.
    static std::vector<uint8_t> ReadAll() {
        std::vector<uint8_t> bytes;
        while (SbPortRead(0x22E) == 0xFF) {
            bytes.push_back(SbPortRead(0x22A));
        }
        return bytes;
    }

    static void Dsp(std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) {
            SbPortWrite(0x22C, b);
        }
    }

    // Channel 1 at the linear address `linear`, `length` bytes, mode bit 4 as given, unmasked.
    static void ProgramDma(uint32_t linear, uint32_t length, bool autoInit) {
        // The channel is masked while its registers change. The write to 0Ch resets the low/high
        // byte flip-flop, so the first write to 02h or 03h is taken as the low byte. The count
        // register holds length - 1: for 2,048 bytes at 23450h the writes are 50h, 34h, page 02h,
        // then FFh, 07h.
        DmaPortWrite(0x0A, 0x05);
        DmaPortWrite(0x0B, autoInit ? 0x59 : 0x49);
        DmaPortWrite(0x0C, 0);
        DmaPortWrite(0x02, static_cast<uint8_t>(linear));
        DmaPortWrite(0x02, static_cast<uint8_t>(linear >> 8));
        DmaPortWrite(0x83, static_cast<uint8_t>(linear >> 16));
        DmaPortWrite(0x03, static_cast<uint8_t>(length - 1));
        DmaPortWrite(0x03, static_cast<uint8_t>((length - 1) >> 8));
        DmaPortWrite(0x0A, 0x01);
    }

    // Tests the controller's request bit. The processor does not run in these tests, so the bit
    // stays set until the card is acknowledged.
    static bool Irq7() { return (Pic.irr & 0x80) != 0; }

    // Time within the running block at which byte n plays.
    static uint64_t ByteTime(uint32_t n) {
        // Rounded up to the first tick at which byte n is due, so one tick earlier byte n - 1
        // still plays. At 11,025 Hz byte 1 falls at 108.2 ticks, hence tick 109.
        return Sb.blockStart + (n * PIT_TICKS_PER_SECOND + Sb.sampleRate - 1) / Sb.sampleRate;
    }
};

TEST_F(SoundBlasterTest, ResetSequenceQueuesAA) {
    EXPECT_EQ(SbPortRead(0x22E), 0x7F);
    SbPortWrite(0x226, 1);
    SbPortWrite(0x226, 0);
    EXPECT_EQ(SbPortRead(0x22E), 0xFF);
    EXPECT_EQ(SbPortRead(0x22A), 0xAA);
    EXPECT_EQ(SbPortRead(0x22A), 0xFF);
    EXPECT_EQ(SbPortRead(0x22E), 0x7F);
    EXPECT_EQ(SbPortRead(0x22C), 0x7F);

    // A second 0 without a 1 before it is not a reset.
    Dsp({0xE1});
    // Had this counted as a reset, the two version bytes would have given way to AAh.
    SbPortWrite(0x226, 0);
    EXPECT_EQ(ReadAll(), (std::vector<uint8_t>{2, 1}));

    // A reset drops a half-collected command.
    Dsp({0x14, 0x10});
    SbPortWrite(0x226, 1);
    SbPortWrite(0x226, 0);
    // Command 14h takes two length bytes and has received one. If the reset kept it, E1h would be
    // swallowed as the high byte and no version would follow AAh.
    Dsp({0xE1});
    EXPECT_EQ(ReadAll(), (std::vector<uint8_t>{0xAA, 2, 1}));
}

// A transfer that runs when the DSP is reset, through its port or by a machine start, stops at
// once: silence, no interrupt at the block's end and no DMA progress.
TEST_F(SoundBlasterTest, ResetsStopARunningTransfer) {
    struct Case {
        const char* name;
        void (*reset)();
    } cases[] = {
        {"reset port",
         [] {
             SbPortWrite(0x226, 1);
             SbPortWrite(0x226, 0);
         }},
        {"machine start", [] { SbReset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const uint32_t linear = 0x40000;
        for (uint32_t i = 0; i < 1024; i++) {
            GuestMemory[linear + i] = 0xF0;
        }
        ProgramDma(linear, 1024, true);
        At(1000);
        AudioAdvanceTo(1000);
        Dsp({0xD1, 0x48, 0xFF, 0x01, 0x1C}); // auto-init blocks of 512 bytes
        const uint64_t blockEnd = Sb.blockEnd;
        ASSERT_NE(SbSampleAt(ByteTime(100)), 0) << "the block plays";
        At(2000);
        AudioAdvanceTo(2000);
        c.reset();
        Dsp({0xD1}); // the speaker on again, so that only the transfer decides
        EXPECT_FALSE(Sb.transferActive);
        EXPECT_EQ(SbNextEventTime(), TIME_NONE);
        EXPECT_EQ(SbSampleAt(ByteTime(100)), 0);
        At(blockEnd + 1000);
        AudioAdvanceTo(blockEnd + 1000);
        EXPECT_FALSE(Irq7());
        EXPECT_EQ(Dma.currentAddress, 0x0000);
    }
}

TEST_F(SoundBlasterTest, ReadQueueAnswers) {
    struct Case {
        const char* name;
        std::vector<uint8_t> commands;
        std::vector<uint8_t> expected;
    };
    // The queue holds 16 bytes: seven E1h commands give 14, the two E0h complements FFh and FEh
    // fill it, and the last version answer is lost whole. In the case of unknown commands just one
    // of the three E1h bytes acts as a command; the others are consumed as parameters.
    const Case cases[] = {
        {"version 2.01", {0xE1}, {2, 1}},
        {"identification complements", {0xE0, 0x5A}, {0xA5}},
        {"speaker status off", {0xD8}, {0x00}},
        {"speaker status on", {0xD1, 0xD8, 0xD3, 0xD8}, {0xFF, 0x00}},
        {"unknown commands are ignored with their parameters",
         {0x16, 0xE1, 0xE1, 0x02, 0xE1},
         {2, 1}},
        {"a full queue drops new bytes",
         {0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0xE0, 0x00, 0xE0, 0x01, 0xE1},
         {2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 0xFF, 0xFE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the queue and turns the speaker off. The AAh answer belongs to the port 226h
        // sequence, so a direct SbReset adds no byte to the expected lists.
        SbReset();
        for (uint8_t b : c.commands) {
            SbPortWrite(0x22C, b);
        }
        EXPECT_EQ(ReadAll(), c.expected);
        EXPECT_EQ(SbPortRead(0x22A), 0xFF);
    }
}

TEST_F(SoundBlasterTest, TimeConstantSetsTheRate) {
    const struct {
        // The rate is 1,000,000 / (256 - tc), rounded down: A6h is 166, so 1,000,000 / 90 =
        // 11,111. FFh leaves a divisor of 1, the highest rate.
        uint8_t tc;
        uint32_t hz;
    } cases[] = {{0xA6, 11111}, {0x00, 3906}, {0xD3, 22222}, {0xFF, 1000000}};
    for (const auto& c : cases) {
        Dsp({0x40, c.tc});
        EXPECT_EQ(Sb.sampleRate, c.hz) << int(c.tc);
    }
}

TEST_F(SoundBlasterTest, OutputRunsNameEachSampleWithItsStartAndTheNextChange) {
    const uint32_t linear = 0x23450;
    for (uint32_t i = 0; i < 2048; i++) {
        GuestMemory[linear + i] = static_cast<uint8_t>(i * 7);
    }
    ProgramDma(linear, 2048, false);
    const uint64_t t0 = 5000;
    At(t0);
    AudioAdvanceTo(t0);
    Dsp({0xD1, 0x40, 0xD3, 0x14, 0xFF, 0x07}); // 22,222 Hz: 53.69 ticks a sample

    for (uint32_t n : {0u, 1u, 2u, 100u, 2046u, 2047u}) {
        SCOPED_TRACE(n);
        for (uint64_t t : {ByteTime(n), n < 2047 ? ByteTime(n + 1) - 1 : Sb.blockEnd - 1}) {
            const SbOutputRun run = SbOutputAt(t);
            EXPECT_EQ(run.level, SbSampleAt(t));
            EXPECT_EQ(run.rate, 22222u);
            EXPECT_EQ(run.sample, n);
            EXPECT_EQ(run.blockStart, t0);
            EXPECT_EQ(run.since, ByteTime(n)) << "the first whole tick of the sample";
            EXPECT_EQ(run.next, n < 2047 ? ByteTime(n + 1) : TIME_NONE)
                << "the last sample holds until the block ends";
        }
    }
    // Before the block: the level changes when it starts.
    EXPECT_EQ(SbOutputAt(t0 - 1).next, t0);
    EXPECT_EQ(SbOutputAt(t0 - 1).rate, 0u);
    // With the speaker off nothing plays and nothing changes by itself.
    Dsp({0xD3});
    EXPECT_EQ(SbOutputAt(ByteTime(100)).level, 0);
    EXPECT_EQ(SbOutputAt(ByteTime(100)).rate, 0u);
    EXPECT_EQ(SbOutputAt(ByteTime(100)).next, TIME_NONE);
}

TEST_F(SoundBlasterTest, SingleCycleBlockPlaysGuestBytesAndInterruptsAtItsEnd) {
    const uint32_t linear = 0x23450; // page 2, address 3450h
    for (uint32_t i = 0; i < 2048; i++) {
        // A step of 7 makes neighbouring bytes differ, so a sample taken one byte early or late
        // shows up in the checks around each byte boundary.
        GuestMemory[linear + i] = static_cast<uint8_t>(i * 7);
    }
    ProgramDma(linear, 2048, false);
    const uint64_t t0 = 5000;
    At(t0);
    AudioAdvanceTo(t0);
    // D1h turns the speaker on, without which the block would read as silence. The length
    // parameter is low byte first and one less than the block: 07FFh means 2,048 bytes.
    Dsp({0xD1, 0x14, 0xFF, 0x07});
    EXPECT_EQ(Sb.blockLength, 2048u);
    EXPECT_EQ(Sb.blockEnd, t0 + 221646); // ceil(2,048 x 1,193,182 / 11,025)
    EXPECT_EQ(SbNextEventTime(), t0 + 221646);
    EXPECT_EQ(DmaPortRead(0x08), 0x00);

    for (uint32_t n : {0u, 1u, 2u, 100u, 1023u, 2047u}) {
        uint64_t t = ByteTime(n);
        EXPECT_EQ(SbSampleAt(t), (GuestMemory[linear + n] - 128) * 200) << "byte " << n;
        if (n > 0) {
            EXPECT_EQ(SbSampleAt(t - 1), (GuestMemory[linear + n - 1] - 128) * 200);
        }
    }

    AudioAdvanceTo(Sb.blockEnd - 1);
    EXPECT_FALSE(Irq7());
    EXPECT_TRUE(Sb.transferActive);
    AudioAdvanceTo(t0 + 221646);
    EXPECT_TRUE(Irq7());
    EXPECT_FALSE(Sb.transferActive);
    EXPECT_EQ(SbNextEventTime(), TIME_NONE);
    // The address ends one past the last byte, and the count has run through zero to FFFFh. Bit 1
    // of status port 08h then reports that channel 1 reached its count.
    EXPECT_EQ(Dma.currentAddress, 0x3450 + 2048);
    EXPECT_EQ(Dma.currentCount, 0xFFFF);
    EXPECT_EQ(DmaPortRead(0x08), 0x02);

    // Reading 22Eh acknowledges.
    SbPortRead(0x22E);
    EXPECT_FALSE(Irq7());
    EXPECT_FALSE(Sb.irqPending);
}

TEST_F(SoundBlasterTest, AutoInitBlocksFollowWithoutGapUntilExit) {
    const uint32_t linear = 0x10000;
    ProgramDma(linear, 2048, true);
    At(1000);
    AudioAdvanceTo(1000);
    Dsp({0xD1, 0x40, 0xA6, 0x48, 0xFF, 0x03, 0x1C});
    ASSERT_EQ(Sb.sampleRate, 11111u);
    // Rounded up like the card's own block end: 109,964.75 ticks become 109,965. Each block starts
    // at the previous rounded end, so the expected times grow by exactly this amount.
    const uint64_t blockTicks = (1024 * PIT_TICKS_PER_SECOND + 11110) / 11111;

    uint64_t expectedEnd = 1000 + blockTicks;
    for (int block = 0; block < 5; block++) {
        SCOPED_TRACE(block);
        EXPECT_EQ(SbNextEventTime(), expectedEnd);
        AudioAdvanceTo(expectedEnd - 1);
        EXPECT_FALSE(Irq7());
        AudioAdvanceTo(expectedEnd);
        EXPECT_TRUE(Irq7());
        // The acknowledgement drops the request; otherwise the check for no interrupt just before
        // the next block's end would fail.
        SbPortRead(0x22E);
        EXPECT_TRUE(Sb.transferActive);
        EXPECT_EQ(Sb.blockStart, expectedEnd);
        // The address wraps around the 2,048-byte buffer: halves alternate.
        EXPECT_EQ(Dma.currentAddress, ((block + 1) % 2) * 1024);
        expectedEnd += blockTicks;
    }

    // DAh leaves auto-init mode only at the end of the running block, so a sixth interrupt still
    // comes before the transfer stops.
    Dsp({0xDA});
    AudioAdvanceTo(expectedEnd);
    EXPECT_TRUE(Irq7());
    EXPECT_FALSE(Sb.transferActive);
    EXPECT_EQ(SbNextEventTime(), TIME_NONE);
}

TEST_F(SoundBlasterTest, BlockEndsInOneAdvanceAreHandledInTimeOrder) {
    // Short auto-init blocks: one long advance ends many of them, each at its own time.
    ProgramDma(0x8000, 64, true);
    At(0);
    Dsp({0xD1, 0x48, 0x0F, 0x00, 0x1C});
    // 1,731.6 ticks round up to 1,732, so ten blocks end at tick 17,320. They move 160 bytes
    // through a 64-byte buffer, which leaves the address 32 bytes in.
    const uint64_t blockTicks = (16 * PIT_TICKS_PER_SECOND + 11024) / 11025;
    AudioAdvanceTo(10 * blockTicks);
    EXPECT_EQ(Sb.blockStart, 10 * blockTicks);
    EXPECT_EQ(Dma.currentAddress, 0x8000 + (10 * 16) % 64);
    EXPECT_TRUE(Irq7());
}

TEST_F(SoundBlasterTest, SingleModeDmaStopsAtItsCount) {
    // DMA length 1,024 but a DSP block of 2,048: the second half reads as silence and the
    // address stops at the end of the DMA transfer.
    const uint32_t linear = 0x30000;
    for (uint32_t i = 0; i < 2048; i++) {
        GuestMemory[linear + i] = 0xF0;
    }
    ProgramDma(linear, 1024, false);
    At(0);
    Dsp({0xD1, 0x14, 0xFF, 0x07});
    EXPECT_EQ(SbSampleAt(ByteTime(1023)), (0xF0 - 128) * 200);
    EXPECT_EQ(SbSampleAt(ByteTime(1024)), 0);
    EXPECT_EQ(SbSampleAt(ByteTime(2000)), 0);
    AudioAdvanceTo(Sb.blockEnd);
    EXPECT_EQ(Dma.currentAddress, 1024);
    EXPECT_EQ(Dma.currentCount, 0xFFFF);
}

TEST_F(SoundBlasterTest, DmaRegistersReadProgressAtTheirOwnTime) {
    ProgramDma(0x20000, 0x1000, false);
    At(0);
    Dsp({0x40, 0x83, 0x14, 0xFF, 0x0F}); // 8,000 Hz: one byte every 149.15 ticks
    ASSERT_EQ(Sb.sampleRate, 8000u);
    // 300 bytes played at the low byte's read, 301 at the high byte's.
    At(300 * PIT_TICKS_PER_SECOND / 8000 + 1);
    uint8_t low = DmaPortRead(0x03);
    At(301 * PIT_TICKS_PER_SECOND / 8000 + 1);
    uint8_t high = DmaPortRead(0x03);
    EXPECT_EQ(low, static_cast<uint8_t>(0x0FFF - 300));
    EXPECT_EQ(high, static_cast<uint8_t>((0x0FFF - 301) >> 8));
    uint8_t addressLow = DmaPortRead(0x02);
    uint8_t addressHigh = DmaPortRead(0x02);
    EXPECT_EQ(addressLow | (addressHigh << 8), 301);
    EXPECT_EQ(DmaPortRead(0x04), 0xFF);
    EXPECT_EQ(DmaPortRead(0x83), 0xFF);
}

TEST_F(SoundBlasterTest, SpeakerAndMaskSilenceDmaButBlocksStillInterrupt) {
    struct Case {
        const char* name;
        bool speaker;
        bool masked;
        uint8_t dac;  // direct DAC level set before the block
        int expected; // what the card plays in the middle of the block
    };
    const Case cases[] = {
        {"playing", true, false, 0x80, (0xC0 - 128) * 200},
        {"speaker off", false, false, 0x80, 0},
        {"speaker off, DAC set", false, false, 0xA0, 0},
        {"masked", true, true, 0x80, 0},
        {"masked, DAC heard", true, true, 0xA0, (0xA0 - 128) * 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs the whole machine fresh, since the previous one leaves an interrupt
        // request, a DAC level and a finished DMA transfer.
        SetUp();
        for (uint32_t i = 0; i < 256; i++) {
            GuestMemory[0x4000 + i] = 0xC0;
        }
        ProgramDma(0x4000, 256, false);
        if (c.masked) {
            // Must follow ProgramDma, whose last write unmasks the channel.
            DmaPortWrite(0x0A, 0x05);
        }
        At(0);
        // DMA bytes are scaled by 200 and the direct DAC level by 160, so the expected value shows
        // which source is heard: C0h by DMA gives 12,800, A0h by the DAC 5,120.
        Dsp({static_cast<uint8_t>(c.speaker ? 0xD1 : 0xD3), 0x10, c.dac, 0x14, 0xFF, 0x00});
        EXPECT_EQ(SbSampleAt(ByteTime(128)), c.expected);
        const uint64_t end = Sb.blockEnd;
        AudioAdvanceTo(end);
        EXPECT_TRUE(Irq7());
        EXPECT_EQ(Sb.blockEnd, end);
    }
}

TEST_F(SoundBlasterTest, MaskWritesForOtherChannelsLeaveChannelOneAlone) {
    struct Case {
        uint16_t port;
        uint8_t value;
        uint8_t masked; // channel 1 afterwards
    };
    // Single mask (0Ah): channel 1 unmasked, then channels 0, 2 and 3 masked; channel 1 masked,
    // then channels 0, 2 and 3 unmasked. The all-mask register (0Fh) holds channel 1 in bit 1.
    const Case cases[] = {
        {0x0A, 0x01, 0}, {0x0A, 0x04, 0}, {0x0A, 0x06, 0}, {0x0A, 0x07, 0}, {0x0A, 0x05, 1},
        {0x0A, 0x00, 1}, {0x0A, 0x02, 1}, {0x0A, 0x03, 1}, {0x0F, 0x0D, 0}, {0x0F, 0x02, 1},
    };
    for (const Case& c : cases) {
        DmaPortWrite(c.port, c.value);
        EXPECT_EQ(Dma.masked, c.masked) << std::hex << c.port << " <- " << int(c.value);
    }
}

TEST_F(SoundBlasterTest, PauseAndContinue) {
    ProgramDma(0x5000, 4096, false);
    At(100);
    Dsp({0xD1, 0x14, 0xFF, 0x03});
    At(2000);
    Dsp({0xD0});
    EXPECT_EQ(SbNextEventTime(), TIME_NONE);
    // Well past tick 110,923, where the block would have ended without the pause.
    AudioAdvanceTo(200000);
    EXPECT_FALSE(Irq7());
    At(200000);
    Dsp({0xD4});
    // A whole block from the continue, rounded down.
    EXPECT_EQ(SbNextEventTime(), 200000 + 1024 * PIT_TICKS_PER_SECOND / 11025);
    EXPECT_EQ(DmaPortRead(0x08), 0x00);
}

TEST_F(SoundBlasterTest, ForcedInterruptAndAcknowledge) {
    Dsp({0xF2});
    EXPECT_TRUE(Irq7());
    EXPECT_EQ(SbPortRead(0x22E), 0x7F);
    EXPECT_FALSE(Irq7());
}

TEST_F(SoundBlasterTest, FmPortsShareTheAdlibLatch) {
    PortOut(0x228, 0x04);
    PortOut(0x229, 0x60);
    PortOut(0x228, 0x04);
    PortOut(0x229, 0x80);
    EXPECT_EQ(PortIn(0x228), 0x06);
    PortOut(0x228, 0x02);
    PortOut(0x229, 0xFF);
    EXPECT_EQ(Opl.timer1Reload, 0xFF);
    EXPECT_EQ(oplAddress, 0x02);
    // Register 2 is still selected from the write to 228h, so this data write lands in timer 1's
    // reload value.
    AdlibPortWrite(0x389, 0xFE); // the AdLib data port writes through the same latch
    EXPECT_EQ(Opl.timer1Reload, 0xFE);
}

TEST_F(SoundBlasterTest, AdlibDetectionThroughThePortsInMachineTime) {
    auto write = [](uint8_t reg, uint8_t value) {
        PortOut(0x388, reg);
        PortOut(0x389, value);
    };
    At(12345);
    write(0x04, 0x60);
    write(0x04, 0x80);
    EXPECT_EQ(PortIn(0x388), 0x06);
    write(0x02, 0xFF);
    write(0x04, 0x21);
    // With reload FFh timer 1 overflows after a single 80-microsecond step, which is 95.45 ticks:
    // not yet at 95, but at 96. The status then gains bits 80h and 40h over the idle 06h.
    At(12345 + 95);
    EXPECT_EQ(PortIn(0x388), 0x06);
    At(12345 + 96);
    EXPECT_EQ(PortIn(0x388), 0xC6);
    EXPECT_EQ(PortIn(0x228), 0xC6); // the same chip behind the Sound Blaster's FM ports
}

TEST_F(SoundBlasterTest, ResetKeepsRateBlockSizeAndDmaRegisters) {
    ProgramDma(0x6000, 512, true);
    Dsp({0x40, 0xA6, 0x48, 0x10, 0x00, 0xD1, 0x10, 0x20});
    SbReset();
    EXPECT_EQ(Sb.sampleRate, 11111u);
    // The parameter of 48h is stored as sent, one less than the block length. The speaker and the
    // DAC level set above are lost, the DAC going back to its midpoint 80h.
    EXPECT_EQ(Sb.blockSize, 0x10);
    EXPECT_EQ(Sb.speakerOn, 0);
    EXPECT_EQ(Sb.dacLevel, 0x80);
    EXPECT_EQ(Dma.baseAddress, 0x6000);
    EXPECT_EQ(Dma.baseCount, 511);
    EXPECT_EQ(Dma.masked, 0);
}

std::vector<uint64_t> sliceTargets;

// Stands in for the processor: consumes each slice at once.
void RecordSlice(CpuState& cpu, uint64_t targetCycles) {
    sliceTargets.push_back(targetCycles);
    cpu.cycles = targetCycles;
}

TEST_F(SoundBlasterTest, FrameStepStopsTheProcessorAtTheBlockEnd) {
    MachineClock = MachineClockState{};
    DosCommon.programEnded = 0; // an earlier test's program may have ended
    MachineClockStart();
    sliceTargets.clear();
    SliceRunner = RecordSlice;
    ProgramDma(0x7000, 64, false);
    At(100);
    Dsp({0xD1, 0x14, 0x3F, 0x00}); // 64 bytes: ends at tick 100 + 6,927
    const uint64_t end = Sb.blockEnd;
    ASSERT_EQ(end, 100u + 6927);
    ASSERT_EQ(RunFrame(), 1);
    // The runner is global, so the real one is put back for the tests that run guest code later in
    // the same process.
    SliceRunner = RunUntil;
    // The block ends at tick 7,027, inside the frame, so the first slice must stop there and not
    // at the frame's end. The interrupt is then raised before the processor runs on.
    EXPECT_EQ(sliceTargets.front(), CyclesAt(end));
    EXPECT_TRUE(Irq7());
    EXPECT_FALSE(Sb.transferActive);
    // The audio has been brought up to the frame's end.
    EXPECT_EQ(Mixer.sampleIndex, MachineClock.frameEnd * 44100 / PIT_TICKS_PER_SECOND + 1);
}

} // namespace
