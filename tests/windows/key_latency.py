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

from x_screen import Screen, brightness

FRAME_MS = 1000.0 / 70.086


def press_and_watch(screen, keysym, press, rect, threshold=0.02, timeout=2.0):
    """Sends the key event, then reads the rectangle (left, top, width, height) until its mean
    brightness moves by more than the threshold: (True, what it saw), or (False, why not)."""

    def now():
        return brightness(screen.grab(*rect)[1])

    before = now()
    screen.key(keysym, press)
    start = time.monotonic()
    samples = 0
    while time.monotonic() - start < timeout:
        after = now()
        samples += 1
        if abs(after - before) > threshold * max(before, 0.01):
            elapsed = (time.monotonic() - start) * 1000.0
            return True, "%.1f ms %.2f frames (brightness %.3f -> %.3f, %d reads)" % (
                elapsed, elapsed / FRAME_MS, before, after, samples)
    return False, "no change within %.1f s (brightness %.3f, %d reads)" % (timeout, before,
                                                                            samples)


def main():
    keysym, action = sys.argv[1], sys.argv[2]
    rect = tuple(int(v) for v in sys.argv[3:7])
    threshold = float(sys.argv[7]) if len(sys.argv) > 7 else 0.02
    timeout = float(sys.argv[8]) if len(sys.argv) > 8 else 2.0
    seen, text = press_and_watch(Screen("key_latency"), keysym, action == "press", rect,
                                 threshold, timeout)
    print(text)
    if not seen:
        sys.exit(1)


if __name__ == "__main__":
    main()
