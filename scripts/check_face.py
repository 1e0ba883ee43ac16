#!/usr/bin/env python3
"""Fails when a host or a tool's host reaches into the core past its face.

Hosts are every file of runner/ and win32/ and the host a tool defines for itself
(tools/zubgen/gen_host.cpp). They may include, of the core, only the face: core/machine_face.h
(what a host calls), core/host_calls.h (what the core asks of its host), core/host_session.h
(exit codes, folder lengths, the game's fatal text), audio_out/audio_output.h (the audio output
a host's device is fed from) and devices/frame_image.h (the picture a frame hands over); host/
and their own folder are theirs. And they never name a core record (a process-wide instance
declared `extern` in a core header, such as Cpu, Keys or MachineClock), even through a header
that brings it in.

Tests, benchmarks, fuzz targets and the tools that work on one module (zubgen's decoder,
zubpack's pack writer, the processor's conformance check) drive that module directly and are
not hosts.

    python3 scripts/check_face.py [ROOT]
"""
import os
import re
import subprocess
import sys

HOST_FOLDERS = ("runner/", "win32/")
HOST_FILES = ("tools/zubgen/gen_host.cpp",)
# The rooms of the emulation core.
CORE_ROOMS = ("core", "cpu", "devices", "sound", "audio_out", "amiga", "game_hooks", "dos",
              "translated", "machine", "state")
FACE = ("core/machine_face.h", "core/host_calls.h", "core/host_session.h",
        "audio_out/audio_output.h", "devices/frame_image.h")
# Host files not yet on the face, by name, each with what it still reaches.
NOT_YET_ON_FACE = {}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
GLOBAL = re.compile(r"^extern\s+(?!\"C\")[\w:<>,\s\*&]+?[\s\*&]([A-Za-z_]\w*)\s*(?:\[[^\]]*\])*\s*;",
                    re.M)
COMMENT_OR_TEXT = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
                             re.S)


def files(root):
    try:
        listed = subprocess.run(["git", "-C", root, "ls-files", "--cached", "--others",
                                 "--exclude-standard", "*.h", "*.cpp"], capture_output=True,
                                text=True, check=True).stdout.split()
    except (OSError, subprocess.CalledProcessError):
        listed = [os.path.relpath(os.path.join(d, f), root).replace(os.sep, "/")
                  for d, _, fs in os.walk(root) for f in fs if f.endswith((".h", ".cpp"))]
    return sorted(f for f in listed if not f.startswith("build") and "/generated/" not in f)


def in_core(path):
    return path.split("/", 1)[0] in CORE_ROOMS


def is_host(path):
    return path.startswith(HOST_FOLDERS) or path in HOST_FILES


def read(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        return f.read()


def core_records(root, paths):
    """Name -> header, for every process-wide record a core header declares."""
    records = {}
    for path in paths:
        if path.endswith(".h") and in_core(path) and path not in FACE:
            text = COMMENT_OR_TEXT.sub("", read(root, path))
            for name in GLOBAL.findall(text):
                records.setdefault(name, path)
    return records


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    paths = files(root)
    records = core_records(root, paths)
    record_use = re.compile(r"\b(" + "|".join(sorted(records)) + r")\b") if records else None
    faults = []
    for path in paths:
        if not is_host(path) or path in NOT_YET_ON_FACE:
            continue
        text = read(root, path)
        for included in INCLUDE.findall(text):
            if in_core(included) and included not in FACE:
                faults.append(f"{path}: includes {included}, which is not part of the face")
        if record_use:
            for line_number, line in enumerate(COMMENT_OR_TEXT.sub("", text).split("\n"), 1):
                for name in sorted(set(record_use.findall(line))):
                    faults.append(f"{path}:{line_number}: names {name}, a record of "
                                  f"{records[name]}; ask the face instead")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} reaches past the face (see scripts/check_face.py)")
        return 1
    exceptions = f", {len(NOT_YET_ON_FACE)} named exceptions" if NOT_YET_ON_FACE else ""
    print(f"Every host calls the core through its face ({len(records)} records kept inside"
          f"{exceptions})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
