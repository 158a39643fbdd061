#!/usr/bin/python3
"""Compressed cube blocks written and read by the independent codec in vnz_codec.py.

Usage: codec_cases.py OUTDIR            writes the cases
       codec_cases.py OUTDIR check NAME  decodes OUTDIR/NAME.ours.vnz and compares it with the case's cube and mask

Each case: NAME.cube (lines x bands x width uint16, BIL, little-endian), NAME.mask (lines x width uint8) and
NAME.vnz (the block). manifest.txt lists "name width lines bands". Exit status 77: numpy is missing.
"""
import os
import sys

try:
    import numpy as np
    import vnz_codec
except ImportError:
    sys.exit(77)

CASES = [
    ("random", 13, 9, 5, "random"),
    ("empty", 6, 4, 3, "zeros"),
    ("full", 5, 3, 2, "ones"),
    ("stripes", 40, 7, 17, "stripes"),
]


def mask_for(kind, lines, width, rng):
    if kind == "random":
        return rng.choice(np.array([0, 0, 1, 3, 255], np.uint8), size=(lines, width))
    if kind == "zeros":
        return np.zeros((lines, width), np.uint8)
    if kind == "ones":
        return np.full((lines, width), 7, np.uint8)
    m = np.zeros((lines, width), np.uint8)
    m[:, 3:11] = 1
    m[2, :] = 2
    return m


def main():
    outdir = sys.argv[1]
    if len(sys.argv) > 3 and sys.argv[2] == "check":
        name = sys.argv[3]
        w, l, b = [int(v) for v in open(os.path.join(outdir, name + ".dims")).read().split()]
        cube = np.fromfile(os.path.join(outdir, name + ".cube"), "<u2").reshape(l, b, w)
        mask = np.fromfile(os.path.join(outdir, name + ".mask"), np.uint8).reshape(l, w)
        block = open(os.path.join(outdir, name + ".ours.vnz"), "rb").read()
        got_cube, got_mask = vnz_codec.decode(block)
        expected = np.where((mask != 0)[:, None, :], cube, 0)
        if not (np.array_equal(got_mask, mask) and np.array_equal(got_cube, expected)):
            sys.exit("decoded block differs")
        with open(os.path.join(outdir, "manifest.txt"), "w") as f:
            f.write("ok\n")
        return
    os.makedirs(outdir, exist_ok=True)
    rng = np.random.default_rng(11)
    manifest = []
    for name, width, lines, bands, kind in CASES:
        cube = rng.integers(0, 65535, size=(lines, bands, width), endpoint=True).astype(np.uint16)
        mask = mask_for(kind, lines, width, rng)
        cube.astype("<u2").tofile(os.path.join(outdir, name + ".cube"))
        mask.tofile(os.path.join(outdir, name + ".mask"))
        with open(os.path.join(outdir, name + ".dims"), "w") as f:
            f.write("%d %d %d\n" % (width, lines, bands))
        with open(os.path.join(outdir, name + ".vnz"), "wb") as f:
            f.write(vnz_codec.encode(cube, mask))
        manifest.append("%s %d %d %d" % (name, width, lines, bands))
    with open(os.path.join(outdir, "manifest.txt"), "w") as f:
        f.write("\n".join(manifest) + "\n")


if __name__ == "__main__":
    main()
