/*
 * Matches two evenly spaced grids, the times frames are made and the times the display refreshes.
 * PaceClockArrive numbers the arriving frames and sets the frame base in PaceTiming; PaceShowFrame
 * and PaceMixAt then answer from that timing, one by frame and the other by refresh. PaceSimulate
 * runs these two over a range of frames to measure the result.
 */
#include "win32/frame_pacing.h"

#include <cmath>

namespace {

// Frame times and refresh times come from different clocks and meet in floating point: a
// frame made a hair after a refresh that it ideally coincides with (a 70.086 Hz display) still
// counts as made at it, so that rounding never takes a refresh from one frame to give it to the
// next.
constexpr double TIE_REFRESHES = 1e-6;
// Blending only pays where frames would otherwise be dropped unevenly: clearly slower displays.
constexpr double BLEND_BELOW_HZ = 67.0;

double FrameMicros(const PaceTiming& timing, int64_t frame) {
    return timing.frameBaseMicros + static_cast<double>(frame) * timing.frameMicros;
}

} // namespace

PaceStyle PaceStyleFor(int mode, double refreshMicros, double frameMicros) {
    if (refreshMicros <= 0 || frameMicros <= 0 || mode == PACING_VRR) {
        return PACE_AT_ONCE;
    }
    // True for displays under 67 Hz: a 60 Hz period of 16667 gives about 1.12e6 and blends, a 75
    // Hz period of 13333 gives about 0.89e6 and is counted.
    if (mode == PACING_BLEND && refreshMicros * BLEND_BELOW_HZ > 1.0e6) {
        return PACE_BLEND;
    }
    return PACE_COUNTED;
}

int64_t PaceFirstRefresh(const PaceTiming& timing, int64_t frame) {
    double refreshes =
        (FrameMicros(timing, frame) - timing.refreshBaseMicros) / timing.refreshMicros;
    // Rounding up finds the refresh at or after the frame. The small allowance makes a frame at
    // 3.0000004 refreshes take refresh 3, not 4.
    return static_cast<int64_t>(std::ceil(refreshes - TIE_REFRESHES));
}

PaceShow PaceShowFrame(const PaceTiming& timing, PaceStyle style, int64_t frame) {
    PaceShow show;
    if (style == PACE_AT_ONCE || timing.refreshMicros <= 0) {
        show.shownMicros = FrameMicros(timing, frame);
        return show;
    }
    int64_t first = PaceFirstRefresh(timing, frame);
    // A frame lasts until the next one's first refresh, so neighbouring frames neither share a
    // refresh nor leave one out. At 60 Hz with both bases 0, frames 6 and 7 fall at 5.14 and 5.99
    // refreshes; both round up to 6, so frame 6 gets 0 refreshes and frame 7 takes refresh 6.
    show.refreshes = static_cast<int>(PaceFirstRefresh(timing, frame + 1) - first);
    show.shownMicros = timing.refreshBaseMicros + static_cast<double>(first) * timing.refreshMicros;
    if (style == PACE_BLEND) {
        // The part of a frame period gone by at that refresh. In the same 60 Hz case frame 1 is
        // made at 14268 and shown at 16667, a share of about 0.17. The clamp takes in the slightly
        // negative share a tie can give, and a share above 1 for a frame that is passed over.
        double share = (show.shownMicros - FrameMicros(timing, frame)) / timing.frameMicros;
        show.weight = std::fmin(std::fmax(share, 0.0), 1.0);
    }
    return show;
}

PaceMix PaceMixAt(const PaceTiming& timing, PaceStyle style, double refreshMicros) {
    PaceMix mix;
    double frames = (refreshMicros - timing.frameBaseMicros) / timing.frameMicros;
    // The allowance matches the one in PaceFirstRefresh, so a refresh a hair before a frame counts
    // as showing it; the share below would then be just under 0, hence its clamp.
    double whole = std::floor(frames + TIE_REFRESHES);
    mix.newer = static_cast<int64_t>(whole);
    mix.older = mix.newer - 1;
    if (style == PACE_BLEND) {
        double share = std::fmin(std::fmax(frames - whole, 0.0), 1.0);
        // At 1.17 frames, frame 1 weighs 0.17 and frame 0 weighs 0.83, which puts the picture at
        // 0.17, one frame period behind the refresh.
        mix.newerWeight = share;
        mix.olderWeight = 1.0 - share;
    }
    return mix;
}

int64_t PaceClockArrive(PaceClockState& clock, PaceTiming& timing, double nowMicros) {
    double expected = clock.baseMicros + static_cast<double>(clock.frame + 1) * timing.frameMicros;
    // Being early counts like being late. Within the limit the base stays put, so jitter in
    // arrivals does not move the ideal times; beyond it this frame becomes frame 0 of a new count,
    // and earlier indices no longer fit the timing.
    if (!clock.started || std::fabs(nowMicros - expected) > PACE_RESTART_MICROS) {
        clock.started = 1;
        clock.frame = 0;
        clock.baseMicros = nowMicros;
    } else {
        clock.frame++;
    }
    timing.frameBaseMicros = clock.baseMicros;
    return clock.frame;
}

PaceStats PaceSimulate(const PaceTiming& timing, PaceStyle style, int64_t frames) {
    PaceStats stats;
    stats.frames = frames;
    double lateSum = 0;
    for (int64_t frame = 0; frame < frames; frame++) {
        PaceShow show = PaceShowFrame(timing, style, frame);
        stats.byCount[show.refreshes < 7 ? show.refreshes : 7]++;
        if (show.refreshes > 0) {
            stats.shown++;
            double late = show.shownMicros - FrameMicros(timing, frame);
            lateSum += late;
            stats.largestLateMicros = std::fmax(stats.largestLateMicros, late);
        }
    }
    for (int count = 0; count < 8; count++) {
        // On a tie the smaller number of refreshes stays the commonest.
        if (stats.byCount[count] > stats.byCount[stats.commonRefreshes]) {
            stats.commonRefreshes = count;
        }
    }
    stats.uneven = frames - stats.byCount[stats.commonRefreshes];
    if (stats.shown == 0) {
        return stats;
    }
    double meanLate = lateSum / static_cast<double>(stats.shown);
    double errorSum = 0;
    int64_t measured = 0;
    if (style == PACE_BLEND) {
        // Every refresh in the run: its picture's time against the refresh time.
        double pictureLateSum = 0;
        // Starting at frame 1 keeps the older frame of each mix from being frame -1, and the end
        // keeps the newer one below frames.
        int64_t first = PaceFirstRefresh(timing, 1);
        int64_t end = PaceFirstRefresh(timing, frames);
        // The errors are measured against the mean lateness, which is known only after a full
        // pass: the first gathers it, the second uses it.
        for (int pass = 0; pass < 2; pass++) {
            for (int64_t j = first; j < end; j++) {
                double r = timing.refreshBaseMicros + static_cast<double>(j) * timing.refreshMicros;
                PaceMix mix = PaceMixAt(timing, style, r);
                double picture = mix.olderWeight * FrameMicros(timing, mix.older) +
                                 mix.newerWeight * FrameMicros(timing, mix.newer);
                double late = r - picture;
                if (pass == 0) {
                    pictureLateSum += late;
                    stats.largestWeightSumError =
                        std::fmax(stats.largestWeightSumError,
                                  std::fabs(mix.olderWeight + mix.newerWeight - 1.0));
                    stats.largestLateMicros = std::fmax(stats.largestLateMicros, late);
                    measured++;
                    continue;
                }
                double error = std::fabs(late - meanLate);
                errorSum += error;
                stats.largestErrorMicros = std::fmax(stats.largestErrorMicros, error);
            }
            if (pass == 0 && measured > 0) {
                meanLate = pictureLateSum / static_cast<double>(measured);
            }
        }
    } else {
        // A second walk for the same reason: meanLate needed the first loop to finish. Frames that
        // were never shown have no time to judge.
        for (int64_t frame = 0; frame < frames; frame++) {
            PaceShow show = PaceShowFrame(timing, style, frame);
            if (show.refreshes == 0) {
                continue;
            }
            double error = std::fabs(show.shownMicros - FrameMicros(timing, frame) - meanLate);
            errorSum += error;
            stats.largestErrorMicros = std::fmax(stats.largestErrorMicros, error);
            measured++;
        }
    }
    stats.meanErrorMicros = measured > 0 ? errorSum / static_cast<double>(measured) : 0;
    return stats;
}
