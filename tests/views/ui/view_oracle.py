#!/usr/bin/python3
"""Oracles of the window's image views, from cubes read with python3-spectral.

scenes DIR            writes scene0 and scene1: 40 x 30 pixels, 6 bands, uint16, band-interleaved by line, written
                      by spectral.envi.save_image with wavelengths; columns 0-19 carry class A's spectrum, 20-39
                      class B's, with noise.
band HDR BAND P OUT   the auto-stretch range of BAND with percentile P (100-bin cumulative histogram between the
                      band's minimum and maximum) and the band picture over that range: OUT.txt gets low and high,
                      OUT.raw the indices row by row.
spectrum HDR ROT X Y  the spectrum at view pixel (X, Y) of the cube turned clockwise by ROT degrees.
nearest HDR OUT A0 A1 B0 B1 ...
                      decisions of the nearest class mean: the classes' pixels are the rectangles given as
                      x0,y0,x1,y1 (inclusive) after the class letter, e.g. "A" "2,3,8,9"; OUT.raw gets 1 + class
                      index per pixel.
"""
import sys

import numpy as np

try:
    import spectral.io.envi as envi
except ImportError:
    sys.exit(77)

W, H, B = 40, 30, 6
WAVELENGTHS = [400.5 + 50 * i for i in range(B)]


def cube_of(hdr):
    # rows x columns x bands, as python3-spectral reads it
    return np.asarray(envi.open(hdr).load(), dtype=np.float64)


def scenes(out):
    rng = np.random.default_rng(21)
    means = np.array([[800, 1600, 2400, 3200, 4000, 4800], [4800, 4000, 3200, 2400, 1600, 800]], dtype=float)
    for i in range(2):
        cube = np.zeros((H, W, B))
        cube[:, :20, :] = means[0]
        cube[:, 20:, :] = means[1]
        cube += rng.normal(0, 60, size=cube.shape)
        cube = np.clip(np.rint(cube), 0, 65535).astype(np.uint16)
        envi.save_image("%s/scene%d.hdr" % (out, i), cube, dtype=np.uint16, interleave="bil", ext=".raw",
                        force=True, metadata={"wavelength": [str(w) for w in WAVELENGTHS]})


def stretch(values, p):
    lo, hi = float(values.min()), float(values.max())
    hist, _ = np.histogram(values, bins=100, range=(lo, hi))
    cum = np.cumsum(hist) / values.size
    e = int(np.count_nonzero(cum < p))
    k = int(np.count_nonzero(cum > 1 - p))
    return lo + e * (hi - lo) / 100, lo + (101 - k) * (hi - lo) / 100


def render(values, low, high):
    v = values.astype(np.float32)
    low32, high32 = np.float32(low), np.float32(high)
    r = np.float32(1.0 / (float(high32) - float(low32)))
    f = np.float32(253) * r
    o = low32 * np.float32(253) * r
    t = v * f - o
    idx = np.clip(np.ceil(t), 0, 253)
    idx = np.where(t > 0, idx, 0)
    idx = np.where(v < low32, 0, np.where(v > high32, 255, idx))
    return idx.astype(np.uint8)


def main():
    cmd = sys.argv[1]
    if cmd == "scenes":
        scenes(sys.argv[2])
    elif cmd == "band":
        cube = cube_of(sys.argv[2])
        band, p, out = int(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
        values = cube[:, :, band]
        low, high = stretch(values, p)
        with open(out + ".txt", "w") as f:
            f.write("%r %r\n" % (low, high))
        render(values, low, high).tofile(out + ".raw")
    elif cmd == "spectrum":
        cube = cube_of(sys.argv[2])
        rot, x, y = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
        turned = np.rot90(cube, k=-(rot // 90), axes=(0, 1))
        print(" ".join("%r" % v for v in turned[y, x, :]))
    elif cmd == "nearest":
        cube = cube_of(sys.argv[2])
        out = sys.argv[3]
        args = sys.argv[4:]
        means = []
        for i in range(0, len(args), 2):
            x0, y0, x1, y1 = (int(v) for v in args[i + 1].split(","))
            means.append(cube[y0:y1 + 1, x0:x1 + 1, :].reshape(-1, B).mean(axis=0))
        means = np.array(means)
        d = ((cube[:, :, None, :] - means[None, None, :, :]) ** 2).sum(axis=3)
        (np.argmin(d, axis=2) + 1).astype(np.uint8).tofile(out + ".raw")
    else:
        sys.exit(2)


if __name__ == "__main__":
    main()
