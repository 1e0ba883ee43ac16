#include "win32/frame_pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int64_t MINUTE_OF_FRAMES = 70086 * 60 / 1000; // 4,205 frames

struct Display {
    const char* name;
    double hz;
};

// Fixed-rate displays as they are sold; 59.94 is the 60000/1001 of television timings.
const Display FIXED_DISPLAYS[] = {
    {"59.94 Hz", 60000.0 / 1001.0},
    {"60 Hz", 60.0},
    {"70.086 Hz", 70.086},
    {"75 Hz", 75.0},
    {"120 Hz", 120.0},
    {"144 Hz", 144.0},
    {"165 Hz", 165.0},
};
// Where the display's refreshes fall against the frames: a fraction of a refresh period.
const double PHASES[] = {0.0, 0.13, 0.5, 0.77, 0.999};

PaceTiming TimingFor(double hz, double phase) {
    PaceTiming timing;
    timing.frameBaseMicros = 1000.0; // neither clock starts at zero
    timing.refreshMicros = 1.0e6 / hz;
    timing.refreshBaseMicros = 1000.0 + phase * timing.refreshMicros;
    return timing;
}

std::vector<int> Counts(const PaceTiming& timing, PaceStyle style, int64_t frames) {
    std::vector<int> counts;
    for (int64_t frame = 0; frame < frames; frame++) {
        counts.push_back(PaceShowFrame(timing, style, frame).refreshes);
    }
    return counts;
}

TEST(FramePacing, FixedDisplaysShowEachFrameForWholeRefreshesSpreadEvenly) {
    for (const Display& display : FIXED_DISPLAYS) {
        for (double phase : PHASES) {
            SCOPED_TRACE(testing::Message() << display.name << ", phase " << phase);
            PaceTiming timing = TimingFor(display.hz, phase);
            std::vector<int> counts = Counts(timing, PACE_COUNTED, MINUTE_OF_FRAMES);
            // n or n + 1 refreshes a frame, n = refreshes per frame rounded down.
            double perFrame = display.hz / 70.086;
            int least = static_cast<int>(std::floor(perFrame + 1e-9));
            int64_t refreshes = 0;
            for (int count : counts) {
                EXPECT_TRUE(count == least || count == least + 1) << count;
                refreshes += count;
            }
            // The frames take the display's refreshes in turn, none lost, none twice.
            EXPECT_EQ(refreshes,
                      PaceFirstRefresh(timing, MINUTE_OF_FRAMES) - PaceFirstRefresh(timing, 0));
            // No bunching: the frames with the rarer count are evenly apart, the gaps between
            // them one of two neighbouring lengths.
            PaceStats stats = PaceSimulate(timing, PACE_COUNTED, MINUTE_OF_FRAMES);
            std::vector<int64_t> gaps;
            int64_t last = -1;
            for (int64_t frame = 0; frame < MINUTE_OF_FRAMES; frame++) {
                if (counts[frame] != stats.commonRefreshes) {
                    if (last >= 0) {
                        gaps.push_back(frame - last);
                    }
                    last = frame;
                }
            }
            if (!gaps.empty()) {
                auto [low, high] = std::minmax_element(gaps.begin(), gaps.end());
                EXPECT_LE(*high - *low, 1) << "gaps from " << *low << " to " << *high;
            }
            // Never shown before it is made, nor more than one refresh after.
            for (int64_t frame = 0; frame < MINUTE_OF_FRAMES; frame++) {
                double made = timing.frameBaseMicros + frame * timing.frameMicros;
                PaceShow show = PaceShowFrame(timing, PACE_COUNTED, frame);
                if (show.refreshes > 0) {
                    ASSERT_GE(show.shownMicros, made - 0.01) << frame;
                }
            }
            EXPECT_LT(stats.largestLateMicros, timing.refreshMicros);
            // The shown times wander from an even latency by less than a refresh.
            EXPECT_LT(stats.largestErrorMicros, timing.refreshMicros);
        }
    }
}

TEST(FramePacing, FrameRateDisplayShowsEveryFrameOnceOnTime) {
    // 70.086 Hz: the two clocks coincide, and rounding never moves a frame to a neighbour's
    // refresh.
    for (double phase : PHASES) {
        PaceStats stats = PaceSimulate(TimingFor(70.086, phase), PACE_COUNTED, 100000);
        EXPECT_EQ(stats.uneven, 0) << phase;
        EXPECT_EQ(stats.commonRefreshes, 1);
        EXPECT_LT(stats.largestErrorMicros, 0.01) << phase;
    }
}

struct UnevenCase {
    double hz;
    int common;
    double unevenShare; // frames with the other count, of all
};

TEST(FramePacing, UnevenFramesAreAsFewAsTheRatesAllow) {
    // 60 Hz: 10 frames in 70.086 are dropped; 144 Hz: 3.8 in 70 get three refreshes.
    const UnevenCase cases[] = {
        {60000.0 / 1001.0, 1, 1 - 59.94 / 70.086},
        {60, 1, 1 - 60 / 70.086},
        {75, 1, 75 / 70.086 - 1},
        {120, 2, 2 - 120 / 70.086},
        {144, 2, 144 / 70.086 - 2},
        {165, 2, 165 / 70.086 - 2},
    };
    for (const UnevenCase& c : cases) {
        PaceStats stats = PaceSimulate(TimingFor(c.hz, 0.3), PACE_COUNTED, MINUTE_OF_FRAMES);
        EXPECT_EQ(stats.commonRefreshes, c.common) << c.hz;
        EXPECT_NEAR(static_cast<double>(stats.uneven) / MINUTE_OF_FRAMES, c.unevenShare, 0.001)
            << c.hz;
    }
}

TEST(FramePacing, VariableRefreshShowsEachFrameOnceWhenItIsMade) {
    PaceTiming timing = TimingFor(144, 0.4);
    PaceStats stats = PaceSimulate(timing, PACE_AT_ONCE, MINUTE_OF_FRAMES);
    EXPECT_EQ(stats.shown, MINUTE_OF_FRAMES);
    EXPECT_EQ(stats.uneven, 0);
    EXPECT_EQ(stats.largestLateMicros, 0.0);
    EXPECT_EQ(stats.largestErrorMicros, 0.0);
    PaceShow show = PaceShowFrame(timing, PACE_AT_ONCE, 10);
    EXPECT_EQ(show.refreshes, 1);
    EXPECT_DOUBLE_EQ(show.shownMicros, 1000.0 + 10 * MACHINE_FRAME_MICROS);
}

TEST(FramePacing, BlendWeightsSumToOneAndKeepThePictureOnTime) {
    for (double hz : {60000.0 / 1001.0, 60.0, 50.0}) {
        for (double phase : PHASES) {
            SCOPED_TRACE(testing::Message() << hz << " Hz, phase " << phase);
            PaceTiming timing = TimingFor(hz, phase);
            PaceStats stats = PaceSimulate(timing, PACE_BLEND, MINUTE_OF_FRAMES);
            EXPECT_LT(stats.largestWeightSumError, 1e-12);
            // The picture's time is the refresh's less one frame, to within rounding.
            EXPECT_LT(stats.largestErrorMicros, 0.01);
            EXPECT_NEAR(stats.largestLateMicros, MACHINE_FRAME_MICROS, 0.01);
            // The frame a refresh is counted to carries the newer share of that refresh's mix.
            for (int64_t frame = 1; frame < 500; frame++) {
                PaceShow show = PaceShowFrame(timing, PACE_BLEND, frame);
                if (show.refreshes == 0) {
                    continue;
                }
                PaceMix mix = PaceMixAt(timing, PACE_BLEND, show.shownMicros);
                ASSERT_EQ(mix.newer, frame);
                ASSERT_EQ(mix.older, frame - 1);
                EXPECT_NEAR(mix.newerWeight, show.weight, 1e-9);
                EXPECT_GE(show.weight, 0.0);
                EXPECT_LE(show.weight, 1.0);
            }
        }
    }
}

struct StyleCase {
    int mode;
    double hz; // 0: unknown
    PaceStyle style;
};

TEST(FramePacing, ModesChooseTheirStyleByTheDisplay) {
    const StyleCase cases[] = {
        {PACING_AUTOMATIC, 60, PACE_COUNTED}, {PACING_AUTOMATIC, 0, PACE_AT_ONCE},
        {PACING_VRR, 60, PACE_AT_ONCE},       {PACING_FIXED, 144, PACE_COUNTED},
        {PACING_FIXED, 0, PACE_AT_ONCE},      {PACING_BLEND, 59.94, PACE_BLEND},
        {PACING_BLEND, 60, PACE_BLEND},       {PACING_BLEND, 70.086, PACE_COUNTED},
        {PACING_BLEND, 75, PACE_COUNTED},     {PACING_BLEND, 144, PACE_COUNTED},
    };
    for (const StyleCase& c : cases) {
        EXPECT_EQ(PaceStyleFor(c.mode, c.hz > 0 ? 1.0e6 / c.hz : 0, MACHINE_FRAME_MICROS), c.style)
            << c.mode << " at " << c.hz;
    }
}

TEST(FramePacing, ClockCountsFramesAndStartsAgainAfterAGap) {
    PaceClockState clock;
    PaceTiming timing;
    double now = 5000;
    EXPECT_EQ(PaceClockArrive(clock, timing, now), 0);
    EXPECT_EQ(timing.frameBaseMicros, 5000);
    // Frames a few milliseconds early or late still count on.
    const double jitter[] = {2000, -3000, 6000, -1000};
    for (int64_t frame = 1; frame <= 4; frame++) {
        EXPECT_EQ(
            PaceClockArrive(clock, timing, 5000 + frame * MACHINE_FRAME_MICROS + jitter[frame - 1]),
            frame);
    }
    EXPECT_EQ(timing.frameBaseMicros, 5000);
    // After a pause the count starts again from the frame that ends it.
    now = 5000 + 40 * MACHINE_FRAME_MICROS;
    EXPECT_EQ(PaceClockArrive(clock, timing, now), 0);
    EXPECT_EQ(timing.frameBaseMicros, now);
}

} // namespace
