#!/usr/bin/env python3
"""Writes the processor vectors the repository carries: the first COUNT records of every
<form>.bin in a full vector folder, with its metadata.json, packed as vectors.tar.xz.

    python3 tools/cpu-conformance/make_vectors.py FULL_DIR tools/cpu-conformance/vectors [COUNT]
"""
import io
import os
import struct
import sys
import tarfile


def record_end(data, at):
    """The offset just past the record that starts at `at`."""
    nbytes = data[at]
    at += 1 + nbytes
    has_exception = data[at]
    at += 1 + (5 if has_exception else 0)
    for _ in range(2):  # the state before, then after
        at += 28
        (n,) = struct.unpack_from("<H", data, at)
        at += 2 + 4 * n
    return at


def subset(data, count):
    if data[:4] != b"SSTB":
        raise ValueError("not a vector file")
    (total,) = struct.unpack_from("<I", data, 4)
    at = 8
    for _ in range(min(count, total)):
        at = record_end(data, at)
    return b"SSTB" + struct.pack("<I", min(count, total)) + data[8:at]


def main():
    source, target = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 250
    os.makedirs(target, exist_ok=True)
    with tarfile.open(os.path.join(target, "vectors.tar.xz"), "w:xz", preset=9) as tar:
        for name in sorted(os.listdir(source)):
            path = os.path.join(source, name)
            if name.endswith(".bin"):
                with open(path, "rb") as f:
                    data = subset(f.read(), count)
            elif name == "metadata.json":
                with open(path, "rb") as f:
                    data = f.read()
            else:
                continue
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mtime = 0  # the same folder gives the same archive
            tar.addfile(info, io.BytesIO(data))


if __name__ == "__main__":
    main()
