// Prints how the frame pacing shows a minute of the machine's frames on common displays: the
// note that goes with the pacing's tests. Usage: zubpacingtable [seconds]
#include <cstdio>
#include <cstdlib>

#include "win32/frame_pacing.h"

namespace {

// One line of the table: a display's refresh rate and the way frames are paced on it. For the
// variable-rate display the rate is the top of its range.
struct Row {
    const char* display;
    double hz;
    PaceStyle style;
};

// The first two rates come again with blending, so both styles can be compared on the same
// display. The 70.086 Hz row refreshes at the rate of the frames themselves.
const Row ROWS[] = {
    {"59.94 Hz fixed", 60000.0 / 1001.0, PACE_COUNTED},
    {"60 Hz fixed", 60, PACE_COUNTED},
    {"70.086 Hz fixed", 70.086, PACE_COUNTED},
    {"75 Hz fixed", 75, PACE_COUNTED},
    {"120 Hz fixed", 120, PACE_COUNTED},
    {"144 Hz fixed", 144, PACE_COUNTED},
    {"165 Hz fixed", 165, PACE_COUNTED},
    {"VRR (48-144 Hz)", 144, PACE_AT_ONCE},
    {"59.94 Hz blend", 60000.0 / 1001.0, PACE_BLEND},
    {"60 Hz blend", 60, PACE_BLEND},
};

// A style other than the first two is printed as "blend", so a new style needs its own branch
// here.
const char* StyleName(PaceStyle style) {
    return style == PACE_AT_ONCE ? "at once" : style == PACE_COUNTED ? "counted" : "blend";
}

} // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 60;
    // The fraction of a frame is cut off: 60 s x 70.086 = 4205.16 gives 4205 frames.
    auto frames = static_cast<int64_t>(seconds * 70.086);
    std::printf("%lld frames (%.0f s at 70.086 Hz); refreshes at a phase of 0.3 of a refresh\n",
                static_cast<long long>(frames), seconds);
    std::printf("%-17s %-8s %9s %9s %9s %8s %8s  %s\n", "display", "pacing", "late max", "err max",
                "err mean", "uneven", "of all", "frames by refreshes 0/1/2/3");
    for (const Row& row : ROWS) {
        PaceTiming timing;
        // Times are in microseconds: at 60 Hz a refresh lasts about 16667, and the first one is
        // set 5000 after zero.
        timing.refreshMicros = 1.0e6 / row.hz;
        timing.refreshBaseMicros = 0.3 * timing.refreshMicros;
        PaceStats s = PaceSimulate(timing, row.style, frames);
        // The statistics are divided by 1000 to print milliseconds.
        std::printf("%-17s %-8s %7.2fms %7.2fms %7.2fms %8lld %7.2f%%  %lld/%lld/%lld/%lld",
                    row.display, StyleName(row.style), s.largestLateMicros / 1000,
                    s.largestErrorMicros / 1000, s.meanErrorMicros / 1000,
                    static_cast<long long>(s.uneven),
                    100.0 * static_cast<double>(s.uneven) / static_cast<double>(frames),
                    static_cast<long long>(s.byCount[0]), static_cast<long long>(s.byCount[1]),
                    static_cast<long long>(s.byCount[2]), static_cast<long long>(s.byCount[3]));
        // Only blending mixes frames by weight, so the other rows leave this out; the line is
        // therefore ended separately below.
        if (row.style == PACE_BLEND) {
            std::printf("  weights sum to 1 within %.1e", s.largestWeightSumError);
        }
        std::printf("\n");
    }
    return 0;
}
