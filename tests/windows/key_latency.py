#!/usr/bin/env python3
"""Presses or releases one key through the X test extension (as xdotool does) and watches a
screen rectangle until its mean brightness moves by more than a threshold; prints the time
from the key event to the first changed picture, in milliseconds and in video frames.

usage: key_latency.py KEYSYM press|release LEFT TOP WIDTH HEIGHT [THRESHOLD [TIMEOUT_S]]

The rectangle is in root-window coordinates. Pick one whose colours hold still until the key
takes effect (the demo's status bar, which a palette fade dims). The picture is read straight
from the X server, a few hundred times a second, so the result is accurate to a few
milliseconds: well under a frame.
"""
import sys
import time

from x_screen import Screen

FRAME_MS = 1000.0 / 70.086


def main():
    keysym, action = sys.argv[1], sys.argv[2]
    left, top, width, height = (int(v) for v in sys.argv[3:7])
    threshold = float(sys.argv[7]) if len(sys.argv) > 7 else 0.02
    timeout = float(sys.argv[8]) if len(sys.argv) > 8 else 2.0
    screen = Screen("key_latency")

    def brightness():
        _, data = screen.grab(left, top, width, height)
        return sum(data) / (len(data) * 255.0 * 3 / 4)  # 32-bit pixels, 3 colour bytes

    before = brightness()
    screen.key(keysym, action == "press")
    start = time.monotonic()
    samples = 0
    while time.monotonic() - start < timeout:
        now = brightness()
        samples += 1
        if abs(now - before) > threshold * max(before, 0.01):
            elapsed = (time.monotonic() - start) * 1000.0
            print("%.1f ms %.2f frames (brightness %.3f -> %.3f, %d reads)" %
                  (elapsed, elapsed / FRAME_MS, before, now, samples))
            return
    print("no change within %.1f s (brightness %.3f, %d reads)" % (timeout, before, samples))
    sys.exit(1)


if __name__ == "__main__":
    main()
