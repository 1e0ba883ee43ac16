"""The X server as the Wine tests see it: screen pixels read straight from the server (a
rectangle in a few milliseconds, where a screenshot through ImageMagick takes a few hundred)
and key events sent through the X test extension, as xdotool sends them.
"""
import ctypes
import ctypes.util
import sys

ALL_PLANES = 0xFFFFFFFF
Z_PIXMAP = 2


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


def brightness(data):
    """The mean brightness 0..1 of 32-bit BGRX pixels: their luma, as ImageMagick's gray has
    it (Rec. 709), in which a blue night sky is dark beside the title's rainbow logo."""
    luma = 0.0722 * sum(data[0::4]) + 0.7152 * sum(data[1::4]) + 0.2126 * sum(data[2::4])
    return luma / (len(data) / 4 * 255.0)


class Screen:
    """The default display; exits with a message naming the tool when there is none."""

    def __init__(self, tool):
        self.tool = tool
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
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                       ctypes.c_ulong]
        xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                           ctypes.c_ulong]
        self.x11, self.xtst = x11, xtst
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            sys.exit("%s: no X display" % tool)
        self.root = x11.XDefaultRootWindow(self.display)

    def grab(self, left, top, width, height):
        """The rectangle's pixels as 32-bit BGRX bytes: (bytes per row, data)."""
        image = self.x11.XGetImage(self.display, self.root, left, top, width, height,
                                   ALL_PLANES, Z_PIXMAP)
        if not image:
            sys.exit("%s: cannot read the screen" % self.tool)
        pitch = image.contents.bytes_per_line
        data = ctypes.string_at(image.contents.data, pitch * image.contents.height)
        self.x11.XFree(image.contents.data)
        self.x11.XFree(image)
        return pitch, data

    def key(self, keysym, down):
        """Presses or lets go of a key; returns once the server has it."""
        keycode = self.x11.XKeysymToKeycode(self.display,
                                            self.x11.XStringToKeysym(keysym.encode()))
        self.xtst.XTestFakeKeyEvent(self.display, keycode, 1 if down else 0, 0)
        self.x11.XSync(self.display, 0)

    def focus(self, window):
        """Gives the keyboard to another window, as xdotool windowfocus does; returns once the
        server has done so."""
        REVERT_TO_PARENT, CURRENT_TIME = 2, 0
        self.x11.XSetInputFocus(self.display, window, REVERT_TO_PARENT, CURRENT_TIME)
        self.x11.XSync(self.display, 0)
