#!/usr/bin/env python3
"""Checks a screenshot of ZUB64's client area against the runner's picture of the frame.

usage: check_picture.py SHOT.png REFERENCE.png[,REFERENCE.png...] LEFT TOP RIGHT BOTTOM CRT

LEFT TOP RIGHT BOTTOM is where the picture must be. The check passes when
- every pixel outside that rectangle is black and the picture reaches each of its edges,
- inside it the picture matches the reference scaled to the rectangle: both are averaged over
  a grid of cells (so that a smooth stretch and a nearest-neighbour one look alike) and the
  mean difference per channel must stay below a bound. The title animates (stars, a blinking
  line), so several references of different frames may be given: only the cells where they
  all agree are compared, against the first,
- with CRT 1 the rows alternate between bright and dark (odd rows of the rectangle darker
  than even rows), and with CRT 0 they do not.
"""
import subprocess
import sys

MAX_MEAN_DIFFERENCE = 4.0  # per channel, 0..255, of cell averages; another screen gives > 10
CELLS_ACROSS = 80
CELLS_DOWN = 60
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
    refs = [read_rgb(path) for path in ref_path.split(",")]
    ref_w, ref_h, ref = refs[0]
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

    # Inside: the reference, scaled. Every fifth column is enough to see the picture.
    dest_w, dest_h = right - left, bottom - top
    cell_shot = {}
    cell_ref = {}
    row_sums = {0: 0, 1: 0}
    row_counts = {0: 0, 1: 0}
    for y in range(vt, vb):
        sy = (y - top) * ref_h // dest_h
        cy = (y - top) * CELLS_DOWN // dest_h
        parity = (y - top) % 2
        compare = True
        row_total = 0
        for x in range(vl, vr, 5):
            sx = (x - left) * ref_w // dest_w
            s = (y * width + x) * 3
            r = (sy * ref_w + sx) * 3
            row_total += shot[s] + shot[s + 1] + shot[s + 2]
            if compare:
                key = (cy, (x - left) * CELLS_ACROSS // dest_w)
                a = cell_shot.setdefault(key, [0, 0, 0, 0])
                b = cell_ref.setdefault(key, [[0, 0, 0] for _ in refs])
                for c in range(3):
                    a[c] += shot[s + c]
                    for k, other in enumerate(refs):
                        b[k][c] += other[2][r + c]
                a[3] += 1
        row_sums[parity] += row_total
        row_counts[parity] += 1
    total = 0.0
    xs = []
    ys = []
    for key, a in cell_shot.items():
        moving = any(abs(other[c] - cell_ref[key][0][c]) > 2 * a[3]
                     for other in cell_ref[key][1:] for c in range(3))
        if moving:
            continue
        b = cell_ref[key][0]
        total += sum(abs(a[c] - b[c]) for c in range(3)) / a[3]
        xs += [a[c] / a[3] for c in range(3)]
        ys += [b[c] / a[3] for c in range(3)]
    # The scanline filter changes the brightness on purpose: with it the picture is brought to
    # the reference's mean brightness before the cells are compared.
    if crt and xs and sum(xs) > 0:
        gain = sum(ys) / sum(xs)
        total = sum(abs(x * gain - y) for x, y in zip(xs, ys))
    mean = total / len(xs) if xs else 999.0
    compared = len(xs) // 3
    if compared * 2 < len(cell_shot):
        failures.append(f"only {compared} of {len(cell_shot)} cells hold still in the references")
    if mean > MAX_MEAN_DIFFERENCE:
        failures.append(f"the picture differs from the reference by {mean:.1f} per channel")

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
    even = row_sums[0] / max(row_counts[0], 1)
    odd = row_sums[1] / max(row_counts[1], 1)
    ratio = odd / even if even else 1.0
    if crt and ratio > CRT_MAX_ODD_EVEN_RATIO:
        failures.append(f"no scanlines: odd rows are {ratio:.2f} of even rows")
    if not crt and ratio < PLAIN_MIN_ODD_EVEN_RATIO:
        failures.append(f"scanlines without the filter: odd rows {ratio:.2f} of even rows")
    print(f"{shot_path}: {width}x{height}, picture ({left},{top})-({right},{bottom}), "
          f"mean difference {mean:.1f} over {compared} still cells, odd/even rows {ratio:.2f}")
    for failure in failures:
        print("  " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
