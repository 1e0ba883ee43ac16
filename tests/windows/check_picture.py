#!/usr/bin/env python3
"""Checks a screenshot of ZUB64's client area against the runner's picture of the frame.

usage: check_picture.py SHOT.png REFERENCE.png LEFT TOP RIGHT BOTTOM CRT

LEFT TOP RIGHT BOTTOM is where the picture must be. The check passes when
- every pixel outside that rectangle is black and the picture reaches each of its edges,
- inside it the picture matches the reference scaled to the rectangle by nearest neighbour
  (mean difference per channel below a bound; the title animates a little, so not exact),
- with CRT 1 the rows alternate between bright and dark (odd rows of the rectangle darker
  than even rows), and with CRT 0 they do not.
"""
import subprocess
import sys

MAX_MEAN_DIFFERENCE = 14.0  # per channel, 0..255; a misplaced or wrong picture gives > 30
CRT_MAX_ODD_EVEN_RATIO = 0.85
PLAIN_MIN_ODD_EVEN_RATIO = 0.95


def read_rgb(path):
    ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True,
                         capture_output=True).stdout
    # P6 header: magic, width, height, maxval, each followed by whitespace.
    fields = []
    pos = 0
    while len(fields) < 4:
        while ppm[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not ppm[pos:pos + 1].isspace():
            pos += 1
        fields.append(ppm[start:pos])
    pos += 1
    width, height = int(fields[1]), int(fields[2])
    return width, height, ppm[pos:pos + width * height * 3]


def main():
    shot_path, ref_path = sys.argv[1], sys.argv[2]
    left, top, right, bottom, crt = (int(v) for v in sys.argv[3:8])
    width, height, shot = read_rgb(shot_path)
    ref_w, ref_h, ref = read_rgb(ref_path)
    failures = []

    # Outside the picture: black. Clipped rectangles only count their visible part.
    vl, vt, vr, vb = max(left, 0), max(top, 0), min(right, width), min(bottom, height)

    def lit_count(data):
        return len(data) - data.count(0)

    lit_outside = 0
    for y in range(height):
        row = shot[y * width * 3:(y + 1) * width * 3]
        if vt <= y < vb:
            lit_outside += lit_count(row[:vl * 3]) + lit_count(row[vr * 3:])
        else:
            lit_outside += lit_count(row)
    if lit_outside:
        failures.append(f"{lit_outside} channel values outside the picture are not black")

    # Inside: the reference, scaled. Every third column is enough to see the picture; with
    # the filter only the bright rows are compared, the dark ones being darkened on purpose.
    dest_w, dest_h = right - left, bottom - top
    total = 0
    count = 0
    row_sums = {0: 0, 1: 0}
    row_counts = {0: 0, 1: 0}
    for y in range(vt, vb):
        sy = (y - top) * ref_h // dest_h
        parity = (y - top) % 2
        row_total = 0
        for x in range(vl, vr, 3):
            sx = (x - left) * ref_w // dest_w
            s = (y * width + x) * 3
            r = (sy * ref_w + sx) * 3
            for c in range(3):
                row_total += shot[s + c]
                if not crt or parity == 0:
                    total += abs(shot[s + c] - ref[r + c])
                    count += 1
        row_sums[parity] += row_total
        row_counts[parity] += 1

    # The picture must reach each edge of the rectangle wherever the reference is lit there.
    def shot_lit(x, y):
        s = (y * width + x) * 3
        return shot[s] | shot[s + 1] | shot[s + 2]

    def ref_lit(x, y):
        sx = (x - left) * ref_w // dest_w
        sy = (y - top) * ref_h // dest_h
        r = (sy * ref_w + sx) * 3
        return ref[r] | ref[r + 1] | ref[r + 2]

    edges = {"left": [(vl, y) for y in range(vt, vb)],
             "right": [(vr - 1, y) for y in range(vt, vb)],
             "top": [(x, vt) for x in range(vl, vr)],
             "bottom": [(x, vb - 1) for x in range(vl, vr)]}
    for edge, points in edges.items():
        expected = [p for p in points if ref_lit(*p)]
        if expected and not any(shot_lit(*p) for p in expected):
            failures.append(f"the picture does not reach its {edge} edge")
    mean = total / count if count else 999.0
    if mean > MAX_MEAN_DIFFERENCE:
        failures.append(f"the picture differs from the reference by {mean:.1f} per channel")
    even = row_sums[0] / max(row_counts[0], 1)
    odd = row_sums[1] / max(row_counts[1], 1)
    ratio = odd / even if even else 1.0
    if crt and ratio > CRT_MAX_ODD_EVEN_RATIO:
        failures.append(f"no scanlines: odd rows are {ratio:.2f} of even rows")
    if not crt and ratio < PLAIN_MIN_ODD_EVEN_RATIO:
        failures.append(f"scanlines without the filter: odd rows {ratio:.2f} of even rows")
    print(f"{shot_path}: {width}x{height}, picture ({left},{top})-({right},{bottom}), "
          f"mean difference {mean:.1f}, odd/even rows {ratio:.2f}")
    for failure in failures:
        print("  " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
