#!/usr/bin/python3
"""Writes three uint16 band-interleaved-by-line ENVI scenes with GDAL for project-level training: 30 x 20 pixels,
5 bands, columns 0-9 of class A's spectrum, 10-19 of B's, 20-29 of C's, with noise."""
import sys

import numpy as np
from osgeo import gdal

gdal.UseExceptions()
out = sys.argv[1]
rng = np.random.default_rng(11)
W, H, B = 30, 20, 5
means = np.array([[100, 200, 300, 400, 500], [500, 400, 300, 200, 100], [300, 300, 300, 300, 300]], dtype=float)
for i in range(3):
    cube = np.zeros((H, W, B))
    for c in range(3):
        cube[:, c * 10:(c + 1) * 10, :] = means[c]
    cube += rng.normal(0, 15, size=cube.shape)
    cube = np.clip(np.rint(cube), 0, 65535).astype(np.uint16)
    ds = gdal.GetDriverByName("ENVI").Create("%s/scene%d.raw" % (out, i), W, H, B, gdal.GDT_UInt16,
                                             options=["INTERLEAVE=BIL"])
    for b in range(B):
        ds.GetRasterBand(b + 1).WriteArray(cube[:, :, b])
    ds = None
