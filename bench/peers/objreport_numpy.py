#!/usr/bin/python3
"""numpy peer of bench_objreport: every object-report measure for the same 1,000 objects of a 640 x 512 x 224
uint16 band-interleaved-by-line cube, one vectorised expression per measure per object, as a numpy user would
write it: mean, std (ddof 1) and SNR per band, a 20-bin feature histogram over the open range, the feature mean,
pixel count, class fraction, object count, the perimeter by scipy's binary erosion, the 181-angle Feret rule over
the perimeter pixels, OpenCV's Hu moments with the eigenvalue ratio, and circularity.

Usage: objreport_numpy.py [repetitions]. Prints the seconds of each repetition; the first, untimed run touches
every buffer once.
"""
import sys
import time

import cv2
import numpy as np
from scipy import ndimage

W, L, B, BINS = 640, 512, 224, 20
CW, CH, COLS, ROWS = 16, 20, 40, 25
ANGLES = np.cumsum(np.r_[0, np.full(180, 0.017356865, np.float32)]).astype(np.float32)
COS, SIN = np.cos(ANGLES), np.sin(ANGLES)
ONES = np.ones((3, 3), bool)


def scene():
    yy, xx = np.mgrid[:L, :W]
    inside = (((xx % CW - 7.5) / 6.5) ** 2 + ((yy % CH - 9.5) / 8.5) ** 2 <= 1) & (yy < ROWS * CH)
    decisions = np.where(inside, 1 + (xx // CW + yy // CH) % 2, 0).astype(np.uint8)
    labels, n = ndimage.label(inside)
    boxes = ndimage.find_objects(labels)
    centroids = np.array(ndimage.center_of_mass(inside, labels, range(1, n + 1))).round().astype(int)
    rng = np.random.default_rng(3)
    cube = (1000 + rng.integers(0, 1024, (L, B, W))).astype(np.uint16)  # BIL: line, band, sample
    feature = (rng.integers(0, 10000, (L, W)) / 10000.0).astype(np.float32)
    return cube, decisions, labels, boxes, centroids, feature


def report(cube, decisions, labels, boxes, centroids, feature):
    total = 0.0
    tops = np.array([b[0].start for b in boxes])
    bottoms = np.array([b[0].stop - 1 for b in boxes])
    lefts = np.array([b[1].start for b in boxes])
    rights = np.array([b[1].stop - 1 for b in boxes])
    for i, (ys, xs) in enumerate(boxes):
        sel = labels[ys, xs] == i + 1
        px = cube[ys, :, xs].transpose(1, 0, 2)[:, sel].astype(np.float32)  # bands x n
        mean = px.mean(axis=1)
        std = px.std(axis=1, ddof=1)
        snr = 20 * np.log10(mean / std)
        f = feature[ys, xs][sel]
        fi = f[(f > 0) & (f < 1)]
        hist = np.histogram(fi, BINS, (0, 1))[0] / max(fi.size, 1)
        fmean = f.astype(np.float64).mean()
        count = sel.sum()
        frac = (decisions[ys, xs][sel] == 1).sum() / count
        x0, y0, w, h = xs.start, ys.start, xs.stop - xs.start, ys.stop - ys.start
        cy, cx = centroids[:, 0], centroids[:, 1]
        cog = ((x0 < cx) & (cx < x0 + w) & (y0 < cy) & (cy < y0 + h)).sum()
        bbox = ((x0 < lefts) & (rights < x0 + w) & (y0 < tops) & (bottoms < y0 + h)).sum()
        per = sel & ~ndimage.binary_erosion(np.pad(sel, 1), ONES)[1:-1, 1:-1]
        py, pxs = np.nonzero(per)
        p = np.outer(pxs, COS) - np.outer(py, SIN)
        q = np.outer(pxs, SIN) + np.outer(py, COS)
        ep = p.max(0) - p.min(0) + 1
        eq = q.max(0) - q.min(0) + 1
        feret = (np.minimum(ep, eq).min(), np.maximum(ep, eq).max())
        m = cv2.moments(sel.astype(np.uint8), binaryImage=True)
        hu = cv2.HuMoments(m).ravel()
        g = np.sqrt((m["mu20"] - m["mu02"]) ** 2 + 4 * m["mu11"] ** 2)
        a = (m["mu20"] + m["mu02"]) / 2
        ratio = (a - g / 2) / (a + g / 2)
        perimeter = per.sum()
        circ = (count * 12.566371 / perimeter ** 2, count / perimeter, perimeter)
        total += (mean.sum() + std.sum() + snr.sum() + hist.sum() + fmean + frac + cog + bbox + sum(feret) +
                  hu.sum() + ratio + sum(circ))
    return total


def main():
    reps = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    data = scene()
    report(*data)
    for _ in range(reps):
        t = time.perf_counter()
        report(*data)
        print(time.perf_counter() - t, flush=True)


if __name__ == "__main__":
    main()
