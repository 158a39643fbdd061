#!/usr/bin/python3
"""Writes, with GDAL, a recorded line scan for the file-reader camera and what the live loop must reproduce:
  train.raw         float32 BIL reflectance scene, 30 x 20 x 5, columns 0-9 class A, 10-19 B, 20-29 C, and its
                    samples pixel by pixel in train_pixels.f32; train16.raw its first 4 lines as uint16
  <il>_scan.raw     uint16 scan, 24 x 90 x 5, interleave <il> (bil, bip), background B with blobs of A and C
  <il>_white.raw, <il>_dark.raw   uint16 references, 24 x 4 x 5, whose line means lie halfway between integers
  <il>_dark.f32, <il>_gain.f32    the prepared arrays: truncated line means, float32 gain 0.95 / (white - dark),
                    in the line's own sample order
  corrected.f32     the scan corrected in float32 by numpy, pixel by pixel with bands fastest (line-major)
  <il>_capture.u16  a reference captured from the scan's first four lines: their float32 mean truncated, in the
                    line's own sample order
"""
import sys

import numpy as np
from osgeo import gdal

gdal.UseExceptions()
out = sys.argv[1]
rng = np.random.default_rng(23)
B = 5
wavelengths = [450.0, 550.0, 650.0, 750.0, 850.0]
spectra = np.array([[0.1, 0.2, 0.3, 0.4, 0.5], [0.5, 0.4, 0.3, 0.2, 0.1], [0.3, 0.3, 0.3, 0.3, 0.3]])


def write(name, cube, gdal_type, interleave):
    """cube: lines x width x bands."""
    H, W, _ = cube.shape
    ds = gdal.GetDriverByName("ENVI").Create("%s/%s.raw" % (out, name), W, H, B, gdal_type,
                                             options=["INTERLEAVE=" + interleave.upper()])
    ds.SetMetadataItem("wavelength", "{" + ", ".join("%g" % w for w in wavelengths) + "}", "ENVI")
    ds.SetMetadataItem("wavelength units", "nm", "ENVI")
    for b in range(B):
        ds.GetRasterBand(b + 1).WriteArray(cube[:, :, b])
    ds = None


train = np.zeros((20, 30, B))
for c in range(3):
    train[:, c * 10:(c + 1) * 10, :] = spectra[c]
train = (train + rng.normal(0, 0.012, size=train.shape)).astype(np.float32)
write("train", train, gdal.GDT_Float32, "bil")
train.tofile("%s/train_pixels.f32" % out)  # lines x width x bands: bands fastest
write("train16", (train[:4] * 1000).astype(np.uint16), gdal.GDT_UInt16, "bil")  # its first lines as uint16

W, H = 24, 90
x = np.arange(W)[:, None]
b = np.arange(B)[None, :]
dark_base = (100 + 3 * b + x % 3).astype(np.int64)          # width x bands
white_base = (3000 + 100 * b + 5 * x).astype(np.int64)
# Four lines of each reference whose sums leave 2 over a multiple of 4: every mean ends in .5.
offsets = np.array([0, 1, 1, 0])[:, None, None]
dark = (dark_base[None] + offsets).astype(np.uint16)       # lines x width x bands
white = (white_base[None] + offsets).astype(np.uint16)
dark_t = np.trunc(dark.astype(np.float32).mean(axis=0, dtype=np.float32)).astype(np.float32)
white_t = np.trunc(white.astype(np.float32).mean(axis=0, dtype=np.float32)).astype(np.float32)
assert np.all(dark_t == dark_base) and np.all(white_t == white_base)
gain = (np.float32(0.95) / (white_t - dark_t)).astype(np.float32)

labels = np.ones((H, W), dtype=int)                         # class B
for (top, bottom, left, right, c) in [(5, 14, 3, 8, 0), (20, 27, 12, 20, 2), (33, 35, 0, 23, 0),
                                      (45, 49, 5, 6, 2), (44, 52, 15, 22, 0), (58, 62, 0, 3, 2)]:
    labels[top:bottom + 1, left:right + 1] = c
refl = spectra[labels] + rng.normal(0, 0.01, size=(H, W, B))
raw = dark_t[None] + refl * (white_t - dark_t)[None] / 0.95
scan = np.clip(np.rint(raw), 0, 65535).astype(np.uint16)
corrected = ((scan.astype(np.float32) - dark_t[None]) * gain[None]).astype(np.float32)
corrected.tofile("%s/corrected.f32" % out)

for il in ("bil", "bip"):
    write(il + "_scan", scan, gdal.GDT_UInt16, il)
    write(il + "_white", white, gdal.GDT_UInt16, il)
    write(il + "_dark", dark, gdal.GDT_UInt16, il)
    # One line of width x bands: BIL holds the width fastest, BIP the bands.
    order = (lambda a: a.T) if il == "bil" else (lambda a: a)
    np.ascontiguousarray(order(dark_t)).astype(np.float32).tofile("%s/%s_dark.f32" % (out, il))
    np.ascontiguousarray(order(gain)).astype(np.float32).tofile("%s/%s_gain.f32" % (out, il))
    first = np.trunc(scan[:4].astype(np.float32).mean(axis=0, dtype=np.float32)).astype(np.uint16)
    np.ascontiguousarray(order(first)).tofile("%s/%s_capture.u16" % (out, il))
