#!/usr/bin/python3
"""The log of a segmentation of a synthetic decision image, built from scipy.ndimage.label, and the object-ID colours.

Writes into the folder given: scene.raw/.hdr (a small ENVI cube of 2 bands made with GDAL, the image the project
shows), decisions.raw (uint8, row-major) and, for the modes 1 (each foreground) and 2 (all foreground), the object
lines and the summary line as C printf formats them; colors.txt holds the 255 object-ID colours of seed 42 and of
seed 7 from the C library's rand_r, the generator the toolkit's qrand uses on this platform."""
import os
import sys

import numpy as np
from osgeo import gdal

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from label_oracle import objects_of, round_half_away  # noqa: E402

out = sys.argv[1]
W, H, MIN_SIZE = 23, 17, 3
NAMES = ["bg", "fruit", "leaf"]
rng = np.random.default_rng(11)
dec = np.zeros((H, W), np.uint8)
for _ in range(14):
    r, c = rng.integers(0, H), rng.integers(0, W)
    h, w = rng.integers(1, 5), rng.integers(1, 6)
    dec[r:r + h, c:c + w] = rng.integers(1, 3)
dec.tofile(out + "/decisions.raw")

gdal.UseExceptions()
ds = gdal.GetDriverByName("ENVI").Create(out + "/scene.raw", W, H, 2, gdal.GDT_UInt16, options=["INTERLEAVE=BSQ"])
for b in range(2):
    ds.GetRasterBand(b + 1).WriteArray(rng.integers(100, 4000, (H, W)).astype(np.uint16))
ds = None


def log(mode):
    isfg = dec > 0
    found = []
    if mode == 1:
        for d in (1, 2):
            for f, rows, cols, m in objects_of(dec == d):
                found.append((f, rows, cols, d, m))
    else:
        for f, rows, cols, m in objects_of(isfg):
            found.append((f, rows, cols, -1, m))
    found.sort(key=lambda t: t[0])
    lines = []
    oid = 1
    smallest = 1000000000
    for f, rows, cols, d, m in found:
        area = rows.size
        if area < MIN_SIZE:
            continue
        top = int(rows.min())
        counts = np.bincount(dec[m], minlength=3)
        if d < 0:
            d = int(np.argmax(counts[:21]))
        crow = top + int(round_half_away(np.float32(int((rows - top).sum())) / np.float32(area)))
        ccol = int(round_half_away(np.float32(int(cols.sum())) / np.float32(area)))
        line = " obj%03d: %d,%d size=%d bbox=[%d:%d %d:%d] class=%d (%s)" % (
            oid, crow, ccol, area, int(cols.min()), int(cols.max()), top, int(rows.max()), d, NAMES[d])
        if mode == 2:
            # Project classes 0 (Unknown, not decided here), bg, fruit, leaf: the foreground ones give their counts.
            line += " content(classind:pixels)=\n" + "".join("%d:%d " % (k, counts[k - 1]) for k in (2, 3))
        else:
            line += "\n"
        lines.append(line)
        smallest = min(smallest, area)
        oid += 1
    n = len(lines)
    summary = "1 object found\n" if n == 1 else "%d objects found: the smallest object: %d pixels\n" % (n, smallest)
    return lines, summary


for mode in (1, 2):
    lines, summary = log(mode)
    with open("%s/log%d.txt" % (out, mode), "w") as f:
        f.write("\x1e".join(lines + [summary]))
