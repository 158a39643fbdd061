#!/usr/bin/python3
"""Turns pictures as the views show them: clockwise by 90, 180 and 270 degrees with numpy.rot90.

Usage: rot90_oracle.py DIR. DIR/pictures.txt lists "name width height bytes-per-pixel" per picture; DIR/<name>.raw
holds its pixels row by row. Writes DIR/<name>.<angle>.raw for angles 90, 180 and 270. Exit status 77: numpy is
missing.
"""
import os
import sys

try:
    import numpy as np
except ImportError:
    sys.exit(77)


def main():
    d = sys.argv[1]
    for line in open(os.path.join(d, "pictures.txt")):
        if not line.strip():
            continue
        name, w, h, bpp = line.split()
        w, h, bpp = int(w), int(h), int(bpp)
        a = np.fromfile(os.path.join(d, name + ".raw"), np.uint8).reshape(h, w, bpp)
        for angle in (90, 180, 270):
            np.ascontiguousarray(np.rot90(a, -angle // 90)).tofile(os.path.join(d, "%s.%d.raw" % (name, angle)))


if __name__ == "__main__":
    main()
