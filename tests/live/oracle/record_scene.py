#!/usr/bin/python3
"""The recording oracle.
  write DIR         a uint16 BIL ENVI cube play.hdr/.raw of 16 x 40 x 4 for the file reader: lines 0-9 dark,
                    10-19 white, 20-39 a scene between them
  check DIR NAME    opens the recorded scan NAME and its references with GDAL and python3-spectral, prints the
                    header's comment lines, checks the scan's lines against the scene and writes numpy's
                    reflectance (raw - dark) / (white - dark) * 0.95 as float32 BIP to NAME_refl.f32
"""
import sys

import numpy as np
from osgeo import gdal

gdal.UseExceptions()
W, B = 16, 4
mode, out = sys.argv[1], sys.argv[2]
x = np.arange(W)[:, None]
b = np.arange(B)[None, :]
dark = (200 + 5 * b + x % 3).astype(np.uint16)
white = (3000 + 100 * b + 7 * x).astype(np.uint16)


def scene():
    lines = []
    for y in range(20):
        r = (0.1 + 0.04 * y + 0.02 * b + 0.01 * x) % 0.9
        lines.append(np.rint(dark + r * (white.astype(float) - dark)).astype(np.uint16))
    return np.array(lines)


if mode == "write":
    cube = np.concatenate([np.repeat(dark[None], 10, 0), np.repeat(white[None], 10, 0), scene()])
    ds = gdal.GetDriverByName("ENVI").Create(out + "/play.raw", W, cube.shape[0], B, gdal.GDT_UInt16,
                                             options=["INTERLEAVE=BIL"])
    ds.SetMetadataItem("wavelength", "{500, 600, 700, 800}", "ENVI")
    for k in range(B):
        ds.GetRasterBand(k + 1).WriteArray(cube[:, :, k])
    ds = None
    sys.exit(0)

import spectral.io.envi as envi

name = sys.argv[3]


def open_both(base):
    g = gdal.Open(base + ".vnf")
    a = np.stack([g.GetRasterBand(k + 1).ReadAsArray() for k in range(g.RasterCount)], axis=2)
    s = envi.open(base + ".hdr", base + ".vnf").load()
    assert np.array_equal(np.asarray(s), a), base
    return a.astype(np.float64)


raw = open_both(out + "/" + name)
white_ref = open_both(out + "/" + name + "_whiteref")
dark_ref = open_both(out + "/" + name + "_darkref")
assert raw.shape == (20, W, B), raw.shape
assert np.array_equal(raw, scene()), "scan lines differ from the played scene"
assert np.array_equal(dark_ref[0], dark) and np.array_equal(white_ref[0], white), "references"
refl = (raw - dark_ref[0][None]) / (white_ref[0] - dark_ref[0])[None] * np.float64(np.float32(0.95))
refl.astype(np.float32).tofile(out + "/" + name + "_refl.f32")
for line in open(out + "/" + name + ".hdr"):
    if line.startswith(";"):
        print(line.split("=")[0].strip())
