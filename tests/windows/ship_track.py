#!/usr/bin/env python3
"""Watches the demo's play screen in ZUB64's window, straight from the X server (a picture
every few milliseconds), and holds keys while it does.

usage: ship_track.py LEFT TOP find SECONDS
           waits for the ship; prints "X Y", or fails
       ship_track.py LEFT TOP hold KEYSYM right|down PIXELS SECONDS [focus WINDOW]
           holds the key until the ship is seen PIXELS further right (or down) than where it
           was first seen after the press, then lets go; prints "X0 Y0 X1 Y1", or fails.
           With focus, the X window WINDOW gets the keyboard first, at once, so that the key's
           release goes there
       ship_track.py LEFT TOP fly PIXELS SECONDS
           holds Right Ctrl (the ship fires at what comes at it) while it waits for a ship that
           shows steadily, past a new ship's blinking (in every picture for STEADY_SECONDS),
           and flies it PIXELS to the right (as hold); a ship lost on the way (not seen for
           LOST_SECONDS) is followed by the next one; prints "X0 Y0 X1 Y1", or fails
       ship_track.py LEFT TOP game SECONDS [PICTURE.ppm]
           plays the demo from the moment Enter was taken on its title, each step given up to
           SECONDS; one line per step, "STEP ok RESULT" or "STEP FAIL WHY" (after a failed
           step only Esc is pressed):
             ship X Y LOGO     Right Ctrl held, the ship found; the logo's brightness then
             right X0 Y0 X1 Y1 Right held until the ship is 60 pixels further right
             down X0 Y0 X1 Y1  Down held until it is 30 pixels further down
             shots N X Y       a picture with the ship at X Y and N shots in front of it
                               (kept as PICTURE.ppm when asked)
             score DIGITS      the score above zero: its digits' looks (see score_digits)
             inplay X Y        the ship seen again, so that the game is not over
             esc LATENCY       Right Ctrl let go, Esc pressed: how long the fade took to
                               start, as key_latency.py prints it
       ship_track.py LEFT TOP esc SECONDS
           waits for the ship to show in play, then presses Esc; prints how long the fade took
           to start, as key_latency.py prints it
       ship_track.py LEFT TOP rewind SECONDS
           holds Ctrl+Shift+R (the rewind) until the ship is seen BACK_PIXELS left of where it
           was first seen, or for SECONDS, and follows the ship meanwhile: one line per place
           it is seen at, "X Y", in the order seen, then "# PICTURES looked at, SECONDS held";
           fails, saying so, when no picture showed the ship
       ship_track.py LEFT TOP shots_with KEYSYM SECONDS
           holds the key for up to SECONDS, looking for shots in front of the ship; prints
           "shots N X Y" at the first picture with any, or "no shots"
       ship_track.py LEFT TOP logo
           the title logo's mean brightness, 0..1
       ship_track.py LEFT TOP resume SECONDS
           waits (up to 20 s) for the picture to move ("moved SECONDS" when it did), then
           follows the ship for SECONDS: one line per picture that shows it, "SECONDS X Y"
           (its centre); the last line is "PICTURES SPAN LOWEST HIGHEST": how many pictures showed
           the ship, over how many seconds, and its lowest and highest centre row

The fire key is Right Ctrl, or the X keysym in $ZUB_FIRE_KEYSYM (for controls that fire with
another key). LEFT TOP is the client area's corner on the screen; positions are relative to it. Integer
scaling 3x (960 x 720 client area). The ship is found by the blue beside its engine, the shots
by their white core between cyan ends (the saucers' domes share the cyan); both are the demo's
palette at full brightness, and no other sprite in the sky has either, so a dead or faded ship
is not seen. A ship that dies comes back
where it started, so holding a key until it shows is what proves the key moves it.
"""
import os
import re
import sys
import time

from key_latency import press_and_watch
from x_screen import Screen, brightness

SCALE = 3
FIRE = os.environ.get("ZUB_FIRE_KEYSYM", "Control_R")
WIDTH = 320 * SCALE
SKY_ROWS = 180 * SCALE  # below are the hills, the ground and the status bar
# The title's logo: 140 x 60 pixels at (95, 25).
LOGO = (95 * SCALE, 25 * SCALE, 140 * SCALE, 60 * SCALE)
# A band of the hills above the status bar: its colours hold still on the title and in play,
# and a fade dims them, so it shows the frame in which the game took a key that fades the
# screen (Enter on the title, Esc).
FADE_BAND = (0, 560, 960, 30)
# The score's six digits in the status bar: at (40, 216 + 5), 12 pixels apart, 15 rows tall
# with their shadow.
SCORE_LEFT, SCORE_TOP = 40 * SCALE, (216 + 5) * SCALE
DIGIT_WIDTH, DIGIT_ROWS = 12 * SCALE, 15 * SCALE


def bgrx(rgb):
    return re.escape(bytes((rgb[2], rgb[1], rgb[0]))) + b"."


# A new ship blinks, 8 frames shown and 8 not, for its first 120 frames: the 8 frames not shown
# last 114 ms, and pictures looked at every few milliseconds for four times as long cannot all
# show a blinking ship.
STEADY_SECONDS = 0.5
# A ship out of its blinking is in every picture: one not seen for longer is lost.
LOST_SECONDS = 0.15
# How far back along a flight to the right the rewind must take the ship before it is let go:
# well beyond where the ship stopped, however long it stood there before (on a busy machine a
# second or more: four snapshots or more of the same place, gone through first), and past the
# snapshots that caught a blinking ship unseen.
BACK_PIXELS = 60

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

    def brightness(self, rect):
        """The mean brightness 0..1 of a rectangle (left, top, width, height) of the client
        area."""
        return brightness(self.screen.grab(self.left + rect[0], self.top + rect[1], rect[2],
                                           rect[3])[1])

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


def find(play, seconds):
    """Waits for the ship; its centre, or None."""
    start = play.seconds()
    while play.seconds() - start < seconds:
        play.look()
        at = play.ship()
        if at:
            return at
        time.sleep(0.01)
    return None


def steady(play, seconds):
    """Waits for the ship in every picture for STEADY_SECONDS; its centre, or None."""
    start = play.seconds()
    since = None
    while play.seconds() - start < seconds:
        play.look()
        at = play.ship()
        if not at:
            since = None
        elif since is None:
            since = play.seconds()
        elif play.seconds() - since >= STEADY_SECONDS:
            return at
        time.sleep(0.005)
    return None


def hold(play, keysym, axis, pixels, seconds, focus=None, lost=None):
    """Holds the key until the ship moved far enough (or, when lost is given, until it has not
    been seen for that long), then gives the keyboard to the window focus when given, and lets
    go: (moved, first seen, last seen)."""
    along = 0 if axis == "right" else 1
    first = last = None
    start = seen = play.seconds()
    play.screen.key(keysym, True)
    moved = False
    while play.seconds() - start < seconds and not moved:
        play.look()
        at = play.ship()
        if at:
            first, last, seen = first or at, at, play.seconds()
            moved = at[along] - first[along] >= pixels
        elif lost and play.seconds() - seen > lost:
            break
        else:
            time.sleep(0.005)
    if focus:
        play.screen.focus(focus)
    play.screen.key(keysym, False)
    return moved, first, last


def fly(play, pixels, seconds):
    """Flies a ship that shows steadily PIXELS to the right, firing: (first seen, last seen),
    or None."""
    start = play.seconds()
    flown = None
    play.screen.key(FIRE, True)
    while not flown and play.seconds() - start < seconds:
        if steady(play, seconds - (play.seconds() - start)):
            moved, first, last = hold(play, "Right", "right", pixels, seconds, lost=LOST_SECONDS)
            flown = (first, last) if moved else None
    play.screen.key(FIRE, False)
    return flown


def rewind(play, seconds):
    """Holds the rewind keys until the ship is BACK_PIXELS left of where it was first seen,
    or for SECONDS: the places the ship is seen at, in order, how many pictures were looked at
    and for how long the keys were held."""
    seen, looks = [], 0
    for key in ("Control_L", "Shift_L", "r"):
        play.screen.key(key, True)
    start = play.seconds()
    while play.seconds() - start < seconds:
        play.look()
        looks += 1
        at = play.ship()
        if at and (not seen or seen[-1] != at):
            seen.append(at)
            if seen[0][0] - at[0] >= BACK_PIXELS:
                break
        time.sleep(0.005)
    held = play.seconds() - start
    for key in ("r", "Shift_L", "Control_L"):
        play.screen.key(key, False)
    return seen, looks, held


def shots(play, seconds, picture=None):
    """Waits for a picture with the ship and a shot in front of it: (shots, ship) or None."""
    start = play.seconds()
    while play.seconds() - start < seconds:
        play.look()
        ship = play.ship()
        count = play.shots_right_of(ship[0]) if ship else 0
        if count:
            if picture:
                play.save(picture)
            return count, ship
        time.sleep(0.01)
    return None


def score(play, seconds):
    """Waits for a score above zero: its digits' looks (see score_digits), or None."""
    start = play.seconds()
    while play.seconds() - start < seconds:
        digits = play.score_digits()
        if digits != "000000":
            return digits
        time.sleep(0.05)
    return None


def escape_in_play(play, seconds):
    """Presses Esc once the ship shows: (the ship, whether the fade showed, what was seen).
    Esc is taken in play and on the title, but not while the screen fades from a lost game to
    the title: a ship seen in play leaves a new ship's wait at least before the game can end."""
    at = find(play, seconds)
    if not at:
        return None, False, ""
    band = (play.left + FADE_BAND[0], play.top + FADE_BAND[1]) + FADE_BAND[2:]
    seen, text = press_and_watch(play.screen, "Escape", True, band, 0.02, 3.0)
    play.screen.key("Escape", False)
    return at, seen, text


def game(play, seconds, picture):
    def step(name, ok, result, why):
        print("%s %s %s" % (name, "ok" if ok else "FAIL", result if ok else why), flush=True)
        return ok

    play.screen.key(FIRE, True)
    at = find(play, seconds)
    ok = step("ship", at, "%d %d %.4f" % (at + (play.brightness(LOGO),)) if at else "",
              "no ship within %s s" % seconds)
    if ok:
        moved, first, last = hold(play, "Right", "right", 60, seconds)
        ok = step("right", moved, "%d %d %d %d" % (first + last) if moved else "",
                  "Right held %s s: the ship from %s to %s" % (seconds, first, last))
    if ok:
        moved, first, last = hold(play, "Down", "down", 30, seconds)
        ok = step("down", moved, "%d %d %d %d" % (first + last) if moved else "",
                  "Down held %s s: the ship from %s to %s" % (seconds, first, last))
    if ok:
        fired = shots(play, seconds, picture)
        ok = step("shots", fired, "%d %d %d" % ((fired[0],) + fired[1]) if fired else "",
                  "no shot in front of the ship within %s s" % seconds)
    if ok:
        digits = score(play, seconds)
        ok = step("score", digits, digits, "the score stays at zero for %s s" % seconds)
    play.screen.key(FIRE, False)
    at = None
    if ok:
        at, seen, text = escape_in_play(play, seconds)
        if step("inplay", at, "%d %d" % at if at else "",
                "no ship within %s s: the game is over" % seconds):
            step("esc", seen, text, text)
    if not at:
        # Whatever state the game is in, the program is asked to end.
        play.screen.key("Escape", True)
        play.screen.key("Escape", False)


def main():
    left, top, command = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    args = sys.argv[4:]
    play = Play(left, top)
    if command == "find":
        at = find(play, float(args[0]))
        if not at:
            sys.exit("no ship within %s s" % args[0])
        print("%d %d" % at)
    elif command == "hold":
        keysym, axis, pixels, seconds = args[0], args[1], int(args[2]), float(args[3])
        focus = int(args[5], 0) if args[4:5] == ["focus"] else None
        moved, first, last = hold(play, keysym, axis, pixels, seconds, focus)
        if not moved:
            sys.exit("%s held %s s: the ship from %s to %s" % (keysym, seconds, first, last))
        print("%d %d %d %d" % (first + last))
    elif command == "fly":
        flown = fly(play, int(args[0]), float(args[1]))
        if not flown:
            sys.exit("no ship flown %s pixels within %s s" % (args[0], args[1]))
        print("%d %d %d %d" % (flown[0] + flown[1]))
    elif command == "game":
        game(play, float(args[0]), args[1] if len(args) > 1 else None)
    elif command == "esc":
        at, seen, text = escape_in_play(play, float(args[0]))
        if not at:
            sys.exit("no ship within %s s: the game is over" % args[0])
        print(text)
        if not seen:
            sys.exit(1)
    elif command == "rewind":
        seen, looks, held = rewind(play, float(args[0]))
        if not seen:
            sys.exit("no ship in the %d pictures looked at while the rewind was held %.1f s" %
                     (looks, held))
        for at in seen:
            print("%d %d" % at)
        print("# %d pictures looked at, %.1f s held" % (looks, held))
    elif command == "shots_with":
        play.screen.key(args[0], True)
        fired = shots(play, float(args[1]))
        play.screen.key(args[0], False)
        print("shots %d %d %d" % ((fired[0],) + fired[1]) if fired else "no shots")
    elif command == "logo":
        print("%.4f" % play.brightness(LOGO))
    elif command == "resume":
        play.look()
        still = play.data
        while play.data == still:
            if play.seconds() > 20:
                sys.exit("the picture stands still for 20 s")
            time.sleep(0.005)
            play.look()
        print("moved %.2f" % play.seconds(), flush=True)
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
