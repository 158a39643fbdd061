#!/usr/bin/python3
"""Reference values of the object measures, from numpy, scipy and OpenCV on the same inputs.

Usage: measure_oracle.py OUTDIR. Writes into OUTDIR:
  cube_<interleave>_<type>.img/.hdr  one cube in every interleave and sample type, made by gdal_translate from
                                     one band-sequential float32 source, so every file holds the same samples;
  mask.u8, decisions.u8, feature.f32  raw planes of WIDTH x LINES, row after row;
  shapes.u8                           the shape masks, SHAPE_W x SHAPE_H each, one after the other;
  expected.json                       what each measure must give.
"""
import json
import os
import subprocess
import sys

import cv2
import numpy as np
from scipy import ndimage

WIDTH, LINES, BANDS = 23, 17, 6
SHAPE_W, SHAPE_H = 24, 20


def write_envi_source(path, cube):
    cube.astype("<f4").tofile(path + ".img")
    with open(path + ".hdr", "w") as f:
        f.write("ENVI\nsamples = %d\nlines = %d\nbands = %d\nheader offset = 0\nfile type = ENVI Standard\n"
                "data type = 4\ninterleave = bsq\nbyte order = 0\n" % (WIDTH, LINES, BANDS))


def gdal(src, dst, interleave, dtype):
    subprocess.run(["gdal_translate", "-q", "-of", "ENVI", "-co", "INTERLEAVE=" + interleave, "-ot", dtype,
                    src + ".img", dst + ".img"], check=True)


def feret(points):
    """The 181-angle rule in single precision, the angle accumulated in float as the system does."""
    x = points[:, 0].astype(np.float32)
    y = points[:, 1].astype(np.float32)
    theta = np.float32(0)
    widths, lengths = [], []
    for _ in range(181):
        c, s = np.float32(np.cos(theta)), np.float32(np.sin(theta))
        p = x * c - y * s
        q = x * s + y * c
        ep = (p.max() - p.min()) + np.float32(1)
        eq = (q.max() - q.min()) + np.float32(1)
        widths.append(min(ep, eq))
        lengths.append(max(ep, eq))
        theta = np.float32(theta + np.float32(0.017356865))
    return float(min(widths)), float(max(lengths))


def perimeter(mask):
    eroded = ndimage.binary_erosion(mask, structure=np.ones((3, 3), bool), border_value=0)
    return mask & ~eroded


def shape_reference(mask):
    m = cv2.moments(mask.astype(np.uint8), binaryImage=True)
    hu = cv2.HuMoments(m).ravel()
    g = np.sqrt((m["mu20"] - m["mu02"]) ** 2 + 4 * m["mu11"] ** 2)
    a = (m["mu20"] + m["mu02"]) / 2
    l1, l2 = np.float32(a - g / 2), np.float32(a + g / 2)
    with np.errstate(invalid="ignore", divide="ignore"):
        ratio = float(np.float32(min(l1, l2)) / np.float32(max(l1, l2)))
    per = perimeter(mask)
    ys, xs = np.nonzero(mask)
    pys, pxs = np.nonzero(per)
    area, p = int(mask.sum()), int(per.sum())
    return {
        "hu": [float(v) for v in hu], "ratio": ratio, "area": area, "perimeter": p,
        "perimeterMask": [int(v) for v in per.astype(np.uint8).ravel()],
        "feret": feret(np.stack([xs, ys], 1)), "feretMasked": feret(np.stack([pxs, pys], 1)),
    }


def plain(v):
    """JSON without NaN tokens, which Qt does not read: a value that is not a number becomes null."""
    if isinstance(v, dict):
        return {k: plain(x) for k, x in v.items()}
    if isinstance(v, (list, tuple)):
        return [plain(x) for x in v]
    if isinstance(v, (float, np.floating)):
        return None if np.isnan(v) else float(v)
    if isinstance(v, np.integer):
        return int(v)
    return v


def main():
    out = sys.argv[1]
    rng = np.random.default_rng(7)
    # Integers, so that the uint16 and float32 files hold equal samples; bands of different levels and spreads.
    cube = np.stack([np.round(rng.normal(300 + 400 * b, 5 + 20 * b, (LINES, WIDTH))) for b in range(BANDS)])
    cube = np.clip(cube, 0, 65535).astype(np.float32)
    src = os.path.join(out, "source")
    write_envi_source(src, cube)
    for inter in ("BIP", "BIL", "BSQ"):
        for dtype in ("UInt16", "Float32"):
            gdal(src, os.path.join(out, "cube_%s_%s" % (inter.lower(), dtype.lower())), inter, dtype)
    for dtype in ("Byte", "Float64", "UInt32"):
        gdal(src, os.path.join(out, "cube_bip_%s" % dtype.lower()), "BIP", dtype)

    # Mask values other than 1 (here 2) are not represented.
    mask = (rng.random((LINES, WIDTH)) < 0.6).astype(np.uint8)
    mask[rng.random((LINES, WIDTH)) < 0.1] = 2
    mask[5, 10] = 1  # a box of one represented pixel
    mask[0:2, 20:23] = 2  # and one without any
    mask.tofile(os.path.join(out, "mask.u8"))
    decisions = rng.integers(0, 4, (LINES, WIDTH), dtype=np.uint8)
    decisions.tofile(os.path.join(out, "decisions.u8"))
    low, high, bins = 1.0, 3.0, 8
    feature = rng.uniform(0.5, 3.5, (LINES, WIDTH)).astype(np.float32)
    feature[0, :6] = [low, high, np.nan, 2.0, 2.9999998, 1.0000001]  # bounds are outside the open range
    feature.tofile(os.path.join(out, "feature.f32"))

    # x0, y0, w, h; the last one reaches past the image and is cut to it.
    boxes = [[0, 0, WIDTH, LINES], [3, 2, 9, 7], [10, 5, 1, 1], [20, 0, 3, 2], [15, 9, 20, 30]]
    expected = {"width": WIDTH, "lines": LINES, "bands": BANDS, "boxes": [], "low": low, "high": high, "bins": bins}
    for x0, y0, w, h in boxes:
        x1, y1 = min(x0 + w, WIDTH), min(y0 + h, LINES)
        sel = mask[y0:y1, x0:x1] == 1
        n = int(sel.sum())
        pixels = cube[:, y0:y1, x0:x1][:, sel].astype(np.float64)  # bands x n
        entry = {"box": [x0, y0, w, h], "n": n}
        if n:
            mean = pixels.mean(axis=1)
            with np.errstate(invalid="ignore", divide="ignore"):
                std = pixels.std(axis=1, ddof=1) if n > 1 else np.full(BANDS, np.nan)
                snr = 20 * np.log10(mean / std)
            entry.update(mean=list(mean), std=list(std), snr=list(snr))
            f = feature[y0:y1, x0:x1][sel]
            inside = f[(f > low) & (f < high)]
            hist, _ = np.histogram(inside, bins=bins, range=(low, high))
            entry["histCount"] = int(inside.size)
            entry["hist"] = list(hist / inside.size) if inside.size else []
            entry["featureMean"] = float(f.astype(np.float64).mean())
            entry["classFraction"] = float((decisions[y0:y1, x0:x1][sel] == 2).sum() / n)
        expected["boxes"].append(entry)

    # Shapes for the moments, the perimeter and Feret: a blob with a hole, one pixel, a line of 10, an L touching
    # the border, a diagonal bar.
    shapes = []
    blob = np.zeros((SHAPE_H, SHAPE_W), bool)
    yy, xx = np.mgrid[:SHAPE_H, :SHAPE_W]
    blob[((xx - 11) / 7.0) ** 2 + ((yy - 9) / 5.0) ** 2 <= 1] = True
    blob[8:10, 10:12] = False
    shapes.append(blob)
    one = np.zeros((SHAPE_H, SHAPE_W), bool)
    one[5, 7] = True
    shapes.append(one)
    line = np.zeros((SHAPE_H, SHAPE_W), bool)
    line[12, 4:14] = True
    shapes.append(line)
    ell = np.zeros((SHAPE_H, SHAPE_W), bool)
    ell[0:12, 0:3] = True
    ell[9:12, 0:10] = True
    shapes.append(ell)
    bar = np.zeros((SHAPE_H, SHAPE_W), bool)
    for i in range(14):
        bar[3 + i, 4 + i:7 + i] = True
    shapes.append(bar)
    np.concatenate([s.astype(np.uint8).ravel() for s in shapes]).tofile(os.path.join(out, "shapes.u8"))
    expected["shapeWidth"], expected["shapeHeight"] = SHAPE_W, SHAPE_H
    expected["shapes"] = [shape_reference(s) for s in shapes]

    with open(os.path.join(out, "expected.json"), "w") as f:
        json.dump(plain(expected), f, allow_nan=False)


if __name__ == "__main__":
    main()
