#!/usr/bin/env python3
"""Watches the demo's play screen in ZUB64's window, straight from the X server (a picture
every few milliseconds), and holds keys while it does.

usage: ship_track.py LEFT TOP follow SECONDS
           one line per picture that shows the ship, "SECONDS X Y": its centre
       ship_track.py LEFT TOP find SECONDS
           waits for the ship; prints "X Y", or fails
       ship_track.py LEFT TOP hold KEYSYM right|down PIXELS SECONDS [keep]
           holds the key until the ship is seen PIXELS further right (or down) than where it
           was first seen after the press, then lets go (unless told to keep it held);
           prints "X0 Y0 X1 Y1", or fails
       ship_track.py LEFT TOP shots SECONDS [PICTURE.ppm]
           waits for a picture that shows the ship and a shot of its own in front of it;
           prints "SHOTS X Y" (the ship's centre), and keeps that picture when asked
       ship_track.py LEFT TOP score SECONDS
           waits for the status bar to show a score above zero; prints its digits' looks
       ship_track.py LEFT TOP resume SECONDS
           waits (up to 20 s) for the picture to move, then follows the ship as "follow"
           does; the last line is "PICTURES SPAN LOWEST HIGHEST": how many pictures showed
           the ship, over how many seconds, and its lowest and highest centre row

LEFT TOP is the client area's corner on the screen; positions are relative to it. Integer
scaling 3x (960 x 720 client area). The ship is found by the blue of its canopy, the shots by
their white core between cyan ends; both are the demo's palette at full brightness, and no
other sprite has either, so a dead or faded ship is not seen. A ship that dies comes back
where it started, so holding a key until it shows is what proves the key moves it.
"""
import re
import sys
import time

from x_screen import Screen

SCALE = 3
WIDTH = 320 * SCALE
SKY_ROWS = 180 * SCALE  # below are the hills, the ground and the status bar
# The score's six digits in the status bar: at (40, 216 + 5), 12 pixels apart, 15 rows tall
# with their shadow.
SCORE_LEFT, SCORE_TOP = 40 * SCALE, (216 + 5) * SCALE
DIGIT_WIDTH, DIGIT_ROWS = 12 * SCALE, 15 * SCALE


def bgrx(rgb):
    return re.escape(bytes((rgb[2], rgb[1], rgb[0]))) + b"."


SHIP_BLUE = bytes((0xFB, 0x79, 0x49))
SHOT_CYAN = (0x61, 0xEB, 0xFF)
SHOT_WHITE = (0xFF, 0xFF, 0xFF)
# A shot's middle row: one cyan, eight white, one cyan (10 x 3 sprite pixels).
SHOT_ROW = re.compile(b"(?s)" + bgrx(SHOT_CYAN) * SCALE + bgrx(SHOT_WHITE) * (8 * SCALE) +
                      bgrx(SHOT_CYAN) * SCALE)


class Play:
    def __init__(self, left, top):
        self.left, self.top = left, top
        self.screen = Screen("ship_track")
        self.start = time.monotonic()
        self.pitch, self.data = 0, b""

    def seconds(self):
        return time.monotonic() - self.start

    def look(self):
        self.pitch, self.data = self.screen.grab(self.left, self.top, WIDTH, SKY_ROWS)

    def ship(self):
        """The ship's centre in the last picture, or None."""
        xs, ys = [], []
        at = self.data.find(SHIP_BLUE)
        while at >= 0:
            if at % 4 == 0:
                xs.append((at % self.pitch) // 4)
                ys.append(at // self.pitch)
            at = self.data.find(SHIP_BLUE, at + 4)
        if not xs:
            return None
        xs.sort()
        ys.sort()
        return xs[len(xs) // 2], ys[len(ys) // 2]

    def shots_right_of(self, x):
        """How many shots the last picture shows to the right of column x."""
        rows = set()
        for match in SHOT_ROW.finditer(self.data):
            at = match.start()
            if at % 4 == 0 and (at % self.pitch) // 4 > x:
                rows.add((at // self.pitch, (at % self.pitch) // 4))
        # each shot's middle row is SCALE screen rows tall
        return len(rows) // SCALE

    def score_digits(self):
        """Which of the score's digits look like its first, a 0 while the score is below
        100000: "000000" at zero, for instance "000x00" for a few hundred points."""
        pitch, data = self.screen.grab(self.left + SCORE_LEFT, self.top + SCORE_TOP,
                                       6 * DIGIT_WIDTH, DIGIT_ROWS)
        step = DIGIT_WIDTH * 4
        rows = [data[y * pitch:y * pitch + 6 * step] for y in range(DIGIT_ROWS)]
        digits = [b"".join(row[i * step:(i + 1) * step] for row in rows) for i in range(6)]
        return "".join("0" if digit == digits[0] else "x" for digit in digits)

    def save(self, path):
        width = self.pitch // 4
        height = len(self.data) // self.pitch
        rgb = bytearray(width * height * 3)
        rgb[0::3] = self.data[2::4]
        rgb[1::3] = self.data[1::4]
        rgb[2::3] = self.data[0::4]
        with open(path, "wb") as out:
            out.write(b"P6\n%d %d\n255\n" % (width, height) + bytes(rgb))


def main():
    left, top, command = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    args = sys.argv[4:]
    play = Play(left, top)
    if command == "follow":
        while play.seconds() < float(args[0]):
            play.look()
            at = play.ship()
            if at:
                print("%.3f %d %d" % (play.seconds(), at[0], at[1]), flush=True)
            time.sleep(0.01)
    elif command == "find":
        while play.seconds() < float(args[0]):
            play.look()
            at = play.ship()
            if at:
                print("%d %d" % at)
                return
            time.sleep(0.01)
        sys.exit("no ship within %s s" % args[0])
    elif command == "hold":
        keysym, axis, pixels, seconds = args[0], args[1], int(args[2]), float(args[3])
        keep = args[4:] == ["keep"]
        along = 0 if axis == "right" else 1
        first = last = None
        play.screen.key(keysym, True)
        while play.seconds() < seconds:
            play.look()
            at = play.ship()
            if at:
                first, last = first or at, at
                if at[along] - first[along] >= pixels:
                    if not keep:
                        play.screen.key(keysym, False)
                    print("%d %d %d %d" % (first + at))
                    return
            time.sleep(0.005)
        play.screen.key(keysym, False)
        sys.exit("%s held %s s: the ship from %s to %s" % (keysym, seconds, first, last))
    elif command == "shots":
        ship = None
        while play.seconds() < float(args[0]):
            play.look()
            ship = play.ship()
            if ship:
                shots = play.shots_right_of(ship[0])
                if shots:
                    if len(args) > 1:
                        play.save(args[1])
                    print("%d %d %d" % ((shots,) + ship))
                    return
            time.sleep(0.01)
        sys.exit("no shot in front of the ship within %s s (ship last at %s)" % (args[0], ship))
    elif command == "score":
        digits = None
        while play.seconds() < float(args[0]):
            digits = play.score_digits()
            if digits != "000000":
                print(digits)
                return
            time.sleep(0.05)
        sys.exit("the score stays at zero for %s s" % args[0])
    elif command == "resume":
        play.look()
        still = play.data
        while play.data == still:
            if play.seconds() > 20:
                sys.exit("the picture stands still for 20 s")
            time.sleep(0.005)
            play.look()
        start, rows = play.seconds(), []
        while play.seconds() - start < float(args[0]):
            at = play.ship()
            if at:
                rows.append((play.seconds() - start, at[1]))
                print("%.3f %d %d" % (rows[-1][0], at[0], at[1]))
            time.sleep(0.005)
            play.look()
        if rows:
            heights = [y for _, y in rows]
            print("%d %.2f %d %d" % (len(rows), rows[-1][0] - rows[0][0], min(heights),
                                     max(heights)))
        else:
            print("0 0 0 0")
    else:
        sys.exit("ship_track: unknown command %s" % command)


if __name__ == "__main__":
    main()
