#!/usr/bin/python3
"""Writes, with GDAL, a recorded line scan of the system's own format with its scan-specific references, for the
file-reader camera to play in the window:
  scan.vnf / scan.hdr                 uint16 BIL, 32 x 80 x 6: background B with blobs of A and C
  scan_whiteref.* / scan_darkref.*    uint16 BIL references of 4 lines
  labels.u8                           80 x 32 bytes: 0 unlabelled, 1 A, 2 B, 3 C, marking parts of the blobs and
                                      of the background for training
"""
import sys

import numpy as np
from osgeo import gdal

gdal.UseExceptions()
out = sys.argv[1]
rng = np.random.default_rng(7)
W, H, B = 32, 80, 6
wavelengths = [450.0, 520.0, 590.0, 660.0, 730.0, 800.0]
spectra = np.array([[0.1, 0.2, 0.35, 0.5, 0.6, 0.7],    # A
                    [0.45, 0.4, 0.35, 0.3, 0.25, 0.2],  # B
                    [0.3, 0.6, 0.3, 0.6, 0.3, 0.6]])    # C


def write(name, cube):
    """cube: lines x width x bands, uint16."""
    lines = cube.shape[0]
    ds = gdal.GetDriverByName("ENVI").Create("%s/%s.vnf" % (out, name), W, lines, B, gdal.GDT_UInt16,
                                             options=["INTERLEAVE=BIL"])
    ds.SetMetadataItem("wavelength", "{" + ", ".join("%g" % w for w in wavelengths) + "}", "ENVI")
    ds.SetMetadataItem("wavelength units", "nm", "ENVI")
    for b in range(B):
        ds.GetRasterBand(b + 1).WriteArray(cube[:, :, b])
    ds = None


x = np.arange(W)[:, None]
b = np.arange(B)[None, :]
dark = (200 + 4 * b + x % 4).astype(np.float64)
white = (3600 + 80 * b + 6 * x).astype(np.float64)
labels = np.full((H, W), 2, dtype=np.uint8)
classes = np.ones((H, W), dtype=int)
blobs = [(6, 15, 4, 11, 0), (22, 31, 18, 27, 2), (40, 47, 2, 9, 2), (52, 63, 12, 24, 0), (66, 72, 26, 30, 0)]
for top, bottom, left, right, c in blobs:
    classes[top:bottom + 1, left:right + 1] = c
refl = spectra[classes] + rng.normal(0, 0.01, size=(H, W, B))
scan = np.clip(np.rint(dark[None] + refl / 0.95 * (white - dark)[None]), 0, 65535).astype(np.uint16)
write("scan", scan)
write("scan_whiteref", np.repeat(white[None], 4, axis=0).astype(np.uint16))
write("scan_darkref", np.repeat(dark[None], 4, axis=0).astype(np.uint16))
# Training labels: the inner parts of the blobs, and the background away from them.
labels = np.zeros((H, W), dtype=np.uint8)
labels[0:4, :] = 2
labels[75:80, 0:20] = 2
for top, bottom, left, right, c in blobs:
    labels[top + 1:bottom, left + 1:right] = c + 1
labels.tofile("%s/labels.u8" % out)
