#!/usr/bin/env python3
"""Follows the demo's ship on the screen for a while, straight from the X server (a picture
every few milliseconds, where a screenshot takes a few hundred): prints one line per picture
that shows the ship, "SECONDS X Y", its centre relative to the client area.

usage: ship_track.py CLIENT_LEFT CLIENT_TOP SECONDS

The ship is found by the blue of its canopy (the demo's palette at full brightness), in the sky
above the hills, integer scaling 3x (960 x 720 client area).
"""
import ctypes
import ctypes.util
import sys
import time

from key_latency import XImage  # noqa: E402  (the same XImage layout)

SKY_ROWS = 540
WIDTH = 960
BLUE_BGRX = bytes((0xFB, 0x79, 0x49))


def main():
    left, top, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.POINTER(XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("ship_track: no X display")
    root = x11.XDefaultRootWindow(display)
    start = time.monotonic()
    while time.monotonic() - start < seconds:
        image = x11.XGetImage(display, root, left, top, WIDTH, SKY_ROWS, 0xFFFFFFFF, 2)
        if not image:
            sys.exit("ship_track: cannot read the screen")
        pitch = image.contents.bytes_per_line
        data = ctypes.string_at(image.contents.data, pitch * image.contents.height)
        x11.XFree(image.contents.data)
        x11.XFree(image)
        xs, ys = [], []
        at = data.find(BLUE_BGRX)
        while at >= 0:
            if at % 4 == 0:
                xs.append((at % pitch) // 4)
                ys.append(at // pitch)
            at = data.find(BLUE_BGRX, at + 4)
        if xs:
            xs.sort()
            ys.sort()
            print("%.3f %d %d" % (time.monotonic() - start, xs[len(xs) // 2], ys[len(ys) // 2]))
        time.sleep(0.01)


if __name__ == "__main__":
    main()
