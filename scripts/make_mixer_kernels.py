#!/usr/bin/env python3
"""Writes sound/mixer_kernels.h, the mixer's band-limited kernels, as integers.

The kernel is a windowed sinc in units of output frames: cut-off 0.455 of the frame rate
(20.07 kHz at 44,100 Hz), Kaiser window with beta 7.0, 48 frames wide. At 44,100 Hz it is flat
to 18 kHz, 5.5 dB down at 20 kHz and 62 dB down at 22.05 kHz; everything above lies more than
75 dB down. Two tables are made of it, each with a row for every 1/128 of a frame by which the
event falls after a whole frame (129 rows, so that a position between two rows can be
interpolated):

- the step table: the frame-to-frame differences of the kernel's integral, so that summing a
  row frame after frame gives the band-limited step, and the sum of each row is one (1 << 20);
- the impulse table: the kernel itself, for a sample of 49,715.9 Hz (the FM chip's), each row
  summing to 44,100 / 49,715.9 of one, so that a constant input comes out at its own level.

Run it from the repository's root: python3 scripts/make_mixer_kernels.py
"""
import math
import subprocess

TAPS = 48
HALF = TAPS // 2
PHASES = 128
ONE = 1 << 20
CUTOFF = 0.455
BETA = 7.0
# Output frames per FM sample: 44,100 x 24 / 1,193,182.
FM_SHARE = 529200 / 596591


def bessel_i0(x):
    total, term, k = 1.0, 1.0, 1
    while True:
        term *= (x / 2 / k) ** 2
        total += term
        k += 1
        if term < 1e-17 * total:
            return total


def kernel(x):
    if abs(x) >= HALF:
        return 0.0
    s = 2 * CUTOFF if x == 0 else math.sin(2 * math.pi * CUTOFF * x) / (math.pi * x)
    return s * bessel_i0(BETA * math.sqrt(1 - (x / HALF) ** 2)) / bessel_i0(BETA)


def integral_table():
    """The kernel's integral from -HALF at every 1/PHASES of a frame, normalised to one."""
    cells = 2 * HALF * PHASES
    width = 1.0 / PHASES
    sub = 8
    values = [0.0]
    total = 0.0
    for c in range(cells):
        a = -HALF + c * width
        step = width / sub
        s = kernel(a) + kernel(a + width)
        for i in range(1, sub):
            s += (4 if i % 2 else 2) * kernel(a + i * step)
        total += s * step / 3
        values.append(total)
    return [v / total for v in values]


def main():
    integral = integral_table()

    def step_response(x):
        # x in frames, a multiple of 1/PHASES.
        if x <= -HALF:
            return 0.0
        if x >= HALF:
            return 1.0
        return integral[round((x + HALF) * PHASES)]

    step_rows = []
    impulse_rows = []
    for p in range(PHASES + 1):
        phase = p / PHASES
        # Tap j is frame floor(position) - (HALF - 1) + j.
        xs = [j - (HALF - 1) - phase for j in range(TAPS)]
        step_rows.append([round(ONE * (step_response(x) - step_response(x - 1))) for x in xs])
        raw = [kernel(x) for x in xs]
        scale = ONE * FM_SHARE / sum(raw)
        impulse_rows.append([round(v * scale) for v in raw])

    out = []
    out.append("// The mixer's band-limited kernels, written by scripts/make_mixer_kernels.py (which says")
    out.append("// how they are made); do not edit by hand.")
    out.append("#pragma once")
    out.append("")
    out.append("#include <cstdint>")
    out.append("")
    out.append("constexpr int MIXER_KERNEL_TAPS = %d;" % TAPS)
    out.append("constexpr int MIXER_KERNEL_PHASES = %d;" % PHASES)
    out.append("constexpr int MIXER_KERNEL_ONE_BITS = 20;")
    out.append("constexpr int64_t MIXER_KERNEL_ONE = int64_t{1} << MIXER_KERNEL_ONE_BITS;")
    out.append("// What a row of the impulse table sums to: one x 44,100 / 49,715.9, rounded.")
    out.append("constexpr int64_t MIXER_IMPULSE_SUM = %d;" % round(ONE * FM_SHARE))
    out.append("")
    for name, rows in (("MIXER_STEP_KERNEL", step_rows), ("MIXER_IMPULSE_KERNEL", impulse_rows)):
        out.append("constexpr int32_t %s[MIXER_KERNEL_PHASES + 1][MIXER_KERNEL_TAPS] = {" % name)
        for row in rows:
            out.append("    {")
            for i in range(0, TAPS, 8):
                out.append("        " + " ".join("%d," % v for v in row[i:i + 8]))
            out.append("    },")
        out.append("};")
        out.append("")
    with open("sound/mixer_kernels.h", "w") as f:
        f.write("\n".join(out))
    # In the house style, as every source is.
    subprocess.run(["clang-format", "-i", "sound/mixer_kernels.h"], check=True)


if __name__ == "__main__":
    main()
