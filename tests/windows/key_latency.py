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
import ctypes
import ctypes.util
import sys
import time

FRAME_MS = 1000.0 / 70.086


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


def main():
    keysym, action = sys.argv[1], sys.argv[2]
    left, top, width, height = (int(v) for v in sys.argv[3:7])
    threshold = float(sys.argv[7]) if len(sys.argv) > 7 else 0.02
    timeout = float(sys.argv[8]) if len(sys.argv) > 8 else 2.0

    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    xtst = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xtst") or "libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XGetImage.restype = ctypes.POINTER(XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                       ctypes.c_ulong]

    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("key_latency: no X display")
    root = x11.XDefaultRootWindow(display)
    keycode = x11.XKeysymToKeycode(display, x11.XStringToKeysym(keysym.encode()))
    ALL_PLANES = 0xFFFFFFFF
    Z_PIXMAP = 2

    def brightness():
        image = x11.XGetImage(display, root, left, top, width, height, ALL_PLANES, Z_PIXMAP)
        if not image:
            sys.exit("key_latency: cannot read the screen")
        data = ctypes.string_at(image.contents.data,
                                image.contents.bytes_per_line * image.contents.height)
        x11.XFree(image.contents.data)
        x11.XFree(image)
        return sum(data) / (len(data) * 255.0 * 3 / 4)  # 32-bit pixels, 3 colour bytes

    before = brightness()
    xtst.XTestFakeKeyEvent(display, keycode, 1 if action == "press" else 0, 0)
    x11.XSync(display, 0)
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
