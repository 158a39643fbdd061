#!/usr/bin/python3
"""Small annotated scenes for the object side of regression, written with GDAL as ENVI files, and what numpy and
scipy.ndimage say the regression samples and the object means are.

Writes into the folder given: one 12 x 9 scene of 4 bands per interleave (bsq, bil, bip) and sample type (uint16,
float32, plus uint8 for refusals); decisions.raw (uint8, 9 rows of 12, unrotated); separation<angle>.raw, the
separation lines as drawn in the view of each rotation; and expected.json with the point annotations, their
positions in the view for every rotation, the samples (radius 0 and 2) and the object means (without and with the
separation lines) of every scene."""
import json
import sys

import numpy as np
from osgeo import gdal
from scipy import ndimage

gdal.UseExceptions()
out = sys.argv[1]
W, H, B = 12, 9, 4
rng = np.random.default_rng(5)

# Decisions: 0 bg, 1 fruit, 2 leaf; 1 and 2 are foreground and never join each other.
dec = np.zeros((H, W), np.uint8)
dec[1:4, 1:5] = 1  # A
dec[1:4, 5:7] = 2  # B, touching A
dec[5:8, 8:11] = 1  # C
dec[7, 8] = 0
dec[8, 0] = 1  # D, one pixel
dec[4, 11] = 1  # only diagonal to C
dec[6:8, 1:6] = 1  # E, cut by the separation line
sep = np.zeros((H, W), np.uint8)
sep[:, 3] = 1
dec.tofile(out + "/decisions.raw")
# The separation lines as drawn in the view of each rotation.
for angle in (0, 90, 180, 270):
    np.ascontiguousarray(np.rot90(sep, k=-angle // 90)).tofile("%s/separation%d.raw" % (out, angle))

nan = float("nan")
points = [
    ("P0", 2, 2, [1.5, 2.5]),  # A
    ("P1", 4, 1, [7.0, 8.0]),  # A again: ignored
    ("P2", 5, 2, [nan, 3.0]),  # B, a value missing: ignored
    ("P3", 6, 3, [4.0, 5.0]),  # B
    ("P4", 0, 0, [1.0, 1.0]),  # background
    ("P5", 9, 6, [2.0, 2.0]),  # C
    ("P6", 0, 8, [3.0, 3.0]),  # D
    ("P7", 1, 6, [6.0, 6.0]),  # E
]


def components(decisions):
    labels = np.zeros(decisions.shape, np.int32)
    n = 0
    for d in (1, 2):
        lab, k = ndimage.label(decisions == d)  # 4-connected
        labels[lab > 0] = lab[lab > 0] + n
        n += k
    return labels, n


labels, n = components(dec)
separated = dec.copy()
separated[sep > 0] = 0
labels_sep, n_sep = components(separated)

yy, xx = np.mgrid[0:H, 0:W]


def samples(cube, radius):
    owner = {}
    regions = []
    for i, (name, x, y, values) in enumerate(points):
        if any(np.isnan(values)):
            continue
        k = labels[y, x]
        if k == 0 or k in owner:
            continue
        owner[k] = i
        mask = labels == k
        if radius > 0:
            d = np.sqrt(((xx - x) ** 2 + (yy - y) ** 2).astype(np.float32))
            mask &= d <= np.float32(radius)
        regions.append({"name": name, "targets": values, "count": int(mask.sum()),
                        "mean": cube[mask].astype(np.float64).mean(axis=0).tolist()})
    return regions


def object_means(cube, lab, count):
    result = []
    for k in range(1, count + 1):
        ys, xs = np.nonzero(lab == k)
        result.append({"x": int(xs[0]), "y": int(ys[0]), "count": int(len(xs)),
                       "mean": cube[lab == k].astype(np.float64).mean(axis=0).tolist()})
    return result


types = {"u16": (np.uint16, gdal.GDT_UInt16), "f32": (np.float32, gdal.GDT_Float32), "u8": (np.uint8, gdal.GDT_Byte)}
scenes = {}
for t, (dtype, gtype) in types.items():
    for il in ("bsq", "bil", "bip"):
        if t == "u8":
            cube = rng.integers(0, 256, size=(H, W, B)).astype(dtype)
        elif t == "u16":
            cube = rng.integers(0, 1000, size=(H, W, B)).astype(dtype)
        else:
            cube = (rng.random((H, W, B)) * 100 - 20).astype(dtype)
        name = "s_%s_%s" % (il, t)
        ds = gdal.GetDriverByName("ENVI").Create("%s/%s.raw" % (out, name), W, H, B, gtype,
                                                 options=["INTERLEAVE=" + il.upper()])
        for b in range(B):
            ds.GetRasterBand(b + 1).WriteArray(cube[:, :, b])
        ds = None
        scenes[name] = {"radius0": samples(cube, 0), "radius2": samples(cube, 2),
                        "objects": object_means(cube, labels, n),
                        "separated": object_means(cube, labels_sep, n_sep)}

# Where each point lies in the view of a picture turned clockwise: numpy's rot90 turns counter-clockwise for k > 0.
index = np.arange(W * H).reshape(H, W)
views = {}
for angle in (0, 90, 180, 270):
    turned = np.rot90(index, k=-angle // 90)
    views[str(angle)] = []
    for name, x, y, values in points:
        vy, vx = np.argwhere(turned == y * W + x)[0]
        views[str(angle)].append([int(vx), int(vy)])

json.dump({"W": W, "H": H, "B": B,
           "points": [{"name": p[0], "x": p[1], "y": p[2], "values": [None if np.isnan(v) else v for v in p[3]]}
                      for p in points],
           "views": views, "scenes": scenes}, open(out + "/expected.json", "w"))
