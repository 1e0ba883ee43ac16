#!/usr/bin/env python3
"""Looks at the sound ZUB64 played under Wine, as a capture of the audio device (a WAV file).

usage: sound_check.py gaps CAPTURE.wav
           seconds, loudest sample, number of gaps and longest gap in ms after the first sound
           (a gap: at least 1 ms of exact silence in both channels, which the game's own sound
           never has once it plays)
       sound_check.py volume CAPTURE.wav REFERENCE.wav PERCENT
           the capture against the runner's sound of the same start, both 44,100 Hz stereo
           16-bit: every 10 ms block of the capture that is loud enough is looked for in the
           reference scaled to PERCENT (the program scales each sample toward zero, so a block
           is found exactly, wherever gaps or left-out frames have moved it); prints the share
           of the blocks found and the ratio of their loudness (RMS) to the reference's
"""
import array
import math
import struct
import sys

FRAMES_PER_MS = 44.1
BLOCK_FRAMES = 441


def samples(path):
    data = open(path, "rb").read()
    pos = data.find(b"data") + 8 if b"data" in data else 44
    count = (len(data) - pos) // 4 * 2
    # An array of 16-bit values, not a tuple of Python integers: ten minutes of capture are
    # 53 million samples.
    values = array.array("h", data[pos:pos + count * 2])
    if sys.byteorder != "little":
        values.byteswap()
    return values


def gaps(path):
    s = samples(path)
    frames = len(s) // 2
    first = None
    run = 0
    found = []
    for i in range(frames):
        if s[2 * i] != 0 or s[2 * i + 1] != 0:
            if first is None:
                first = i
            elif run >= FRAMES_PER_MS:
                found.append(run)
            run = 0
        else:
            run += 1
    peak = max((abs(v) for v in s), default=0)
    longest = max(found, default=0) / FRAMES_PER_MS
    print("%.2f %d %d %.0f" % (frames / 44100.0, peak, len(found), longest))


def volume(capture_path, reference_path, percent):
    capture = samples(capture_path)
    reference = samples(reference_path)
    # int() truncates toward zero, as the program does.
    scaled = struct.pack("<%dh" % len(reference), *(int(v * percent / 100) for v in reference))
    packed = struct.pack("<%dh" % len(capture), *capture)
    block = BLOCK_FRAMES * 2
    loud_enough = 400 * percent / 100
    tried = found = 0
    capture_power = reference_power = 0.0
    for start in range(0, len(capture) - block, block):
        part = capture[start:start + block]
        power = sum(v * v for v in part)
        if math.sqrt(power / block) < loud_enough:
            continue
        tried += 1
        needle = packed[2 * start:2 * (start + block)]
        at = scaled.find(needle)
        while at >= 0 and at % 4 != 0:
            at = scaled.find(needle, at + 1)
        if at < 0:
            continue
        found += 1
        first = at // 2
        capture_power += power
        reference_power += sum(v * v for v in reference[first:first + block])
    if found == 0:
        print("0 0.0000 %d" % tried)
        return
    print("%.3f %.4f %d" % (found / tried, math.sqrt(capture_power / reference_power), tried))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "gaps":
        gaps(sys.argv[2])
    elif len(sys.argv) == 5 and sys.argv[1] == "volume":
        volume(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
