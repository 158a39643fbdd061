#!/usr/bin/python3
"""Independent reference for the run-length label form and the display rotations.

usage: labels_oracle.py OUTDIR SEED WIDTH HEIGHT CROPX CROPY CROPW CROPH
Writes image.raw (row-major uint8), runs.bin (the "MBA01" form built with struct), rot90.raw, rot180.raw,
rot270.raw (the picture turned clockwise, as the view shows it) and crop.raw (the rectangle, zero outside).
"""
import os
import struct
import sys

import numpy as np


def encode(img):
    h, w = img.shape
    out = bytearray(struct.pack('>I', 10) + 'MBA01'.encode('utf-16-be') + struct.pack('>ii', w, h))
    flat = img.reshape(-1)
    if flat.size:
        edges = np.flatnonzero(np.diff(flat)) + 1
        starts = np.concatenate(([0], edges))
        ends = np.concatenate((edges, [flat.size]))
        for s, e in zip(starts, ends):
            out += struct.pack('>Bi', int(flat[s]), int(e - s))
    return bytes(out)


def main():
    outdir = sys.argv[1]
    seed, w, h, cx, cy, cw, ch = (int(a) for a in sys.argv[2:9])
    rng = np.random.default_rng(seed)
    # Blobs of a few classes on a mostly empty background, like painted labels.
    img = np.zeros((h, w), dtype=np.uint8)
    for _ in range(12):
        x0, y0 = rng.integers(0, w), rng.integers(0, h)
        img[y0:y0 + rng.integers(1, 9), x0:x0 + rng.integers(1, 15)] = rng.integers(1, 6)
    img[rng.random((h, w)) < 0.02] = 7
    with open(os.path.join(outdir, 'image.raw'), 'wb') as f:
        f.write(img.tobytes())
    with open(os.path.join(outdir, 'runs.bin'), 'wb') as f:
        f.write(encode(img))
    for angle in (90, 180, 270):
        with open(os.path.join(outdir, 'rot%d.raw' % angle), 'wb') as f:
            f.write(np.ascontiguousarray(np.rot90(img, k=-angle // 90)).tobytes())
    padded = np.zeros((h + 2 * ch + 2, w + 2 * cw + 2), dtype=np.uint8)
    oy, ox = ch + 1, cw + 1
    padded[oy:oy + h, ox:ox + w] = img
    crop = padded[oy + cy:oy + cy + ch, ox + cx:ox + cx + cw]
    with open(os.path.join(outdir, 'crop.raw'), 'wb') as f:
        f.write(np.ascontiguousarray(crop).tobytes())


if __name__ == '__main__':
    main()
