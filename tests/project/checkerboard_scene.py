#!/usr/bin/python3
"""Writes a uint16 band-interleaved-by-line ENVI scene with GDAL: 240 x 160 pixels, 30 bands, a checkerboard of
squares of 20 pixels of two materials whose spectra lie 300 noise deviations (noise 10) apart in every band."""
import sys

import numpy as np
from osgeo import gdal

gdal.UseExceptions()
out = sys.argv[1]
rng = np.random.default_rng(7)
W, H, B, S = 240, 160, 30, 20
first = 8000 + 100 * np.sin(np.arange(B) / 4.0)
second = first + 3000
y, x = np.mgrid[0:H, 0:W]
board = ((y // S + x // S) % 2).astype(bool)
cube = np.where(board[:, :, None], second[None, None, :], first[None, None, :])
cube = cube + rng.normal(0, 10, size=cube.shape)
cube = np.clip(np.rint(cube), 0, 65535).astype(np.uint16)
ds = gdal.GetDriverByName("ENVI").Create("%s/board.raw" % out, W, H, B, gdal.GDT_UInt16, options=["INTERLEAVE=BIL"])
for b in range(B):
    ds.GetRasterBand(b + 1).WriteArray(cube[:, :, b])
ds = None
