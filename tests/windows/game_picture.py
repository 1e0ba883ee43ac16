#!/usr/bin/env python3
"""Reads the demo game's play screen from a screenshot of ZUB64's client area (integer
scaling, 3x: 960 x 720).

usage: game_picture.py ship SHOT.png   prints the ship's centre "X Y" in screen pixels, or none
       game_picture.py shots SHOT.png  prints how many pixels show the ship's shots

The ship is found by the blue of its canopy, the shots by their cyan; both colours are the
demo's own palette entries at full brightness, so a faded or flashing screen finds nothing.
"""
import subprocess
import sys

SHIP_BLUE = (0x49, 0x79, 0xFB)
SHOT_CYAN = (0x61, 0xEB, 0xFF)
SKY_BOTTOM = 540  # below are the hills, the ground and the status bar
CELL = 48


def read_rgb(path):
    ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True,
                         capture_output=True).stdout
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


def matches(path, colour):
    width, height, data = read_rgb(path)
    needle = bytes(colour)
    found = []
    for y in range(min(height, SKY_BOTTOM)):
        row = data[y * width * 3:(y + 1) * width * 3]
        at = row.find(needle)
        while at >= 0:
            if at % 3 == 0:
                found.append((at // 3, y))
            at = row.find(needle, at + 1)
    return found


def main():
    what, path = sys.argv[1], sys.argv[2]
    if what == "shots":
        print(len(matches(path, SHOT_CYAN)))
        return
    points = matches(path, SHIP_BLUE)
    if not points:
        print("none")
        return
    # The ship is the densest patch of its blue; saucers far away do not move the answer.
    cells = {}
    for x, y in points:
        cells[(x // CELL, y // CELL)] = cells.get((x // CELL, y // CELL), 0) + 1
    (cx, cy), _ = max(cells.items(), key=lambda item: item[1])
    near = [(x, y) for x, y in points
            if abs(x - (cx + 0.5) * CELL) < 2 * CELL and abs(y - (cy + 0.5) * CELL) < 2 * CELL]
    print("%d %d" % (sum(x for x, _ in near) // len(near), sum(y for _, y in near) // len(near)))


main()
