#!/usr/bin/env python3
"""Checks a screenshot of ZUB64's client area pixel by pixel against a still frame, scaled as
the display mode scales it.

usage: check_scaling.py SHOT.png FRAME.png LEFT TOP RIGHT BOTTOM MODE [EXPECTED.rgb]

LEFT TOP RIGHT BOTTOM is where the picture must be; everything else must be black. MODE is
one of
  integer  each frame pixel a block of k x k: every pixel exactly the frame's
  nearest  nearest neighbour at a size that is no multiple: every pixel exactly the frame's
           pixel at its place, or the one beside it (where two blocks meet, GDI and the
           program's own scaler may round the other way)
  sharp    each frame pixel a block of its colour, a pixel that straddles two blocks mixed by
           the share of each it covers: within 4 of that, 0.5 on average
  smooth   bilinear between pixel centres: within 4, 0.5 on average
  halftone GDI's halftone stretch, a filter of its own near the bilinear one: within 3 of it on
           average, 99 % of channel values within 64
  crt      EXPECTED.rgb (the CPU filter's picture of the frame at the rectangle's size, made by
           zubcrtref): within 4 of it, 0.5 on average
  crt-smooth  the same against the filter's smooth picture
  crt-halftone  the same, with the bounds of halftone
Prints one line of figures; exit status 1 when the picture is outside its bounds.
"""
import subprocess
import sys

BOUNDS = {  # largest difference, mean difference, 99th percentile (per channel, 0..255)
    "integer": (0, 0.0, 0),
    "sharp": (4, 0.5, 4),
    "smooth": (4, 0.5, 4),
    "halftone": (255, 3.0, 64),
    "crt": (4, 0.5, 4),
    "crt-smooth": (4, 0.5, 4),
    "crt-halftone": (255, 3.0, 64),
}


def read_rgb(path):
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True,
                          text=True, check=True).stdout.split()
    data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True,
                          check=True).stdout
    return int(size[0]), int(size[1]), data


def axis(count, src, mode):
    """Per destination column (or row): source index low, high and the high one's share."""
    out = []
    for d in range(count):
        if mode in ("integer", "nearest") or mode.startswith("crt"):
            s = d * src // count
            out.append((s, s, 0.0))
        elif mode == "sharp":
            first = d * src / count
            last = (d + 1) * src / count
            low, high = int(first), int(last)
            share = min(max((last - high) * count / src, 0.0), 1.0) if high > low else 0.0
            out.append((low, min(high, src - 1), share))
        else:
            at = min(max((d + 0.5) * src / count - 0.5, 0.0), src - 1.0)
            low = int(at)
            out.append((low, min(low + 1, src - 1), at - low))
    return out


def main():
    shot_path, frame_path = sys.argv[1], sys.argv[2]
    left, top, right, bottom = (int(v) for v in sys.argv[3:7])
    mode = sys.argv[7]
    width, height, shot = read_rgb(shot_path)
    fw, fh, frame = read_rgb(frame_path)
    dw, dh = right - left, bottom - top
    expected = None
    if mode.startswith("crt"):
        expected = open(sys.argv[8], "rb").read()
        if len(expected) != dw * dh * 3:
            print(f"{mode}: EXPECTED.rgb is not {dw}x{dh}")
            return 1
    lit_outside = 0
    for y in range(height):
        row = shot[y * width * 3:(y + 1) * width * 3]
        if top <= y < bottom:
            outside = row[:max(left, 0) * 3] + row[min(right, width) * 3:]
        else:
            outside = row
        lit_outside += len(outside) - outside.count(0)
    columns = axis(dw, fw, mode)
    rows = axis(dh, fh, mode)
    diffs = [0] * 256
    far = 0  # nearest: pixels that are neither their frame pixel nor the one beside it
    for y in range(max(top, 0), min(bottom, height)):
        ylow, yhigh, yshare = rows[y - top]
        for x in range(max(left, 0), min(right, width)):
            s = (y * width + x) * 3
            got = shot[s:s + 3]
            xlow, xhigh, xshare = columns[x - left]
            if mode == "nearest":
                near = any(frame[((yy * fw) + xx) * 3:((yy * fw) + xx) * 3 + 3] == got
                           for yy in (ylow, ylow - 1, ylow + 1) if 0 <= yy < fh
                           for xx in (xlow, xlow - 1, xlow + 1) if 0 <= xx < fw)
                far += not near
                continue
            if expected is not None:
                e = ((y - top) * dw + (x - left)) * 3
                want = expected[e:e + 3]
            else:
                a = (ylow * fw + xlow) * 3
                b = (ylow * fw + xhigh) * 3
                c = (yhigh * fw + xlow) * 3
                d = (yhigh * fw + xhigh) * 3
                want = []
                for k in range(3):
                    upper = frame[a + k] + (frame[b + k] - frame[a + k]) * xshare
                    lower = frame[c + k] + (frame[d + k] - frame[c + k]) * xshare
                    want.append(int(upper + (lower - upper) * yshare + 0.5))
            for k in range(3):
                diffs[abs(got[k] - want[k])] += 1
    total = sum(diffs)
    failures = []
    if lit_outside:
        failures.append(f"{lit_outside} channel values outside the picture are not black")
    if mode == "nearest":
        pixels = dw * dh
        print(f"{mode}: {pixels} pixels, {far} neither their frame pixel nor one beside it"
              + "".join("; " + f for f in failures))
        return 1 if far or failures else 0
    largest = max((d for d in range(256) if diffs[d]), default=0)
    mean = sum(d * n for d, n in enumerate(diffs)) / max(total, 1)
    seen = 0
    p99 = 0
    for d in range(256):
        seen += diffs[d]
        if seen >= 0.99 * total:
            p99 = d
            break
    bound_max, bound_mean, bound_p99 = BOUNDS[mode]
    if largest > bound_max or mean > bound_mean or p99 > bound_p99:
        failures.append(f"outside the bounds {bound_max}/{bound_mean}/{bound_p99}")
    print(f"{mode}: {total // 3} pixels, {diffs[0] * 100.0 / max(total, 1):.1f} % of values "
          f"exact, largest difference {largest}, mean {mean:.2f}, 99 % within {p99}"
          + "".join("; " + f for f in failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
