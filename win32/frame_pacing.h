// Which machine frame each refresh of the display shows.
//
// The machine keeps its own pace, 70.086 frames a second, and its sound never follows the
// display. The display refreshes at its own rate (59.94, 60, 75, 144 Hz ...) or, with a
// variable refresh rate, whenever a frame arrives. This file decides, from the frames' ideal
// times and the display's refresh times alone, what the presenter does with each frame:
//
//   style          display                      each frame
//   at once        variable refresh, unknown    presented when it is made
//   counted        fixed refresh                shown for a whole number of refreshes, from the
//                                               first refresh at or after it is made
//   blend          fixed, slower than frames    as counted, but a refresh shows the previous
//                                               frame and this one mixed by its position
//
// Counted pacing is the even spread of a line drawn between two grids: refresh j shows the
// newest frame made at or before it, so frames get n or n+1 refreshes (n = refresh rate over
// frame rate, rounded down), the uneven ones never bunch together, and no frame is shown more
// than one refresh after it is made. Blending shows, at a refresh r, the frames made one frame
// period before r either side, weighted so that the picture's time is r minus one frame:
// motion stays even on a 60 Hz display at the price of one frame of latency.
//
// Times are microseconds on one clock (the host's); nothing here asks the system for anything.
#pragma once

#include <cstdint>

// The machine's frame period: 1,000,000 / 70.086 microseconds.
constexpr double MACHINE_FRAME_MICROS = 1.0e9 / 70086.0;

// The Pacing setting.
enum PacingMode : int {
    PACING_AUTOMATIC = 0, // counted when the display's rate is known, else at once
    PACING_VRR = 1,       // every frame at once (variable refresh, or tearing allowed)
    PACING_FIXED = 2,     // counted
    PACING_BLEND = 3,     // blend on displays slower than the machine, counted on faster ones
};
constexpr int PACING_MODE_COUNT = 4;

enum PaceStyle : int {
    PACE_AT_ONCE = 0,
    PACE_COUNTED = 1,
    PACE_BLEND = 2,
};

// The frames' clock and the display's, both in microseconds.
struct PaceTiming {
    double frameMicros = MACHINE_FRAME_MICROS;
    double frameBaseMicros = 0;   // when frame 0 is made
    double refreshMicros = 0;     // refresh period; 0 when unknown
    double refreshBaseMicros = 0; // the time of one refresh
};

// What to do with one frame.
struct PaceShow {
    int refreshes = 1;      // refreshes it is shown for; 0: never shown (at once: always 1)
    double shownMicros = 0; // when it is first on the screen (its making time at once)
    double weight = 1;      // blend: this frame's share at its first refresh
};

// What one refresh shows: older and newer (newer = older + 1) mixed by their weights, which
// sum to 1. Without blending the newer frame's weight is 1.
struct PaceMix {
    int64_t older = 0;
    int64_t newer = 0;
    double olderWeight = 0;
    double newerWeight = 1;
};

// The style a mode gives on a display (refresh period 0: unknown).
PaceStyle PaceStyleFor(int mode, double refreshMicros, double frameMicros);
// The index of the first refresh (counted from refreshBaseMicros, may be negative) at or after
// the moment frame `frame` is made.
int64_t PaceFirstRefresh(const PaceTiming& timing, int64_t frame);
// What the presenter does with frame `frame` in that style.
PaceShow PaceShowFrame(const PaceTiming& timing, PaceStyle style, int64_t frame);
// The frames a refresh at refreshMicros shows in that style.
PaceMix PaceMixAt(const PaceTiming& timing, PaceStyle style, double refreshMicros);

// The frame clock as the presenter sees it: frames arrive about one period apart; one that is
// far from its ideal time (after a pause, a slow machine) starts the count again.
struct PaceClockState {
    int started = 0;
    int64_t frame = 0;
    double baseMicros = 0;
};
constexpr double PACE_RESTART_MICROS = 4 * MACHINE_FRAME_MICROS;

// Counts a frame that arrives at nowMicros; returns its index and keeps the base in timing.
int64_t PaceClockArrive(PaceClockState& clock, PaceTiming& timing, double nowMicros);

// How a display shows a run of frames, for judging the pacing.
struct PaceStats {
    int64_t frames = 0;            // frames made
    int64_t shown = 0;             // frames shown at least once
    int64_t uneven = 0;            // frames shown for other than the commonest number of refreshes
    int commonRefreshes = 0;       // that commonest number
    int64_t byCount[8] = {};       // frames shown for 0 .. 7 refreshes (7: 7 or more)
    double largestLateMicros = 0;  // first showing after making, the largest
    double largestErrorMicros = 0; // shown time against the ideal (making time plus the mean
    double meanErrorMicros = 0;    // latency), the largest and the mean of its size
    double largestWeightSumError = 0; // blend: the largest |sum of weights - 1| of a refresh
};

// Simulates `frames` frames on a display in a style and measures them. For blend the "shown
// time" of a refresh is its picture's time, the weighted mean of its frames' times, measured
// against the refresh time minus the mean latency.
PaceStats PaceSimulate(const PaceTiming& timing, PaceStyle style, int64_t frames);
