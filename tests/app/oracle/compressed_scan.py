#!/usr/bin/python3
"""Reads back a scan saved compressed, independently of the program: the header with python3-spectral's ENVI
header reader, the ".vnz" block with struct (our own layout: "VNZ1", layout, type, width, lines, bands, mask block
bytes, pixel bytes, the run-length mask "MSK1", then the spectra of the mask's pixels in row-major order), and the
original scan with GDAL.
Arguments: saved base path (no extension), original ".vnf" path, expected mask dump (width x lines bytes,
non-zero = kept). Exits non-zero with the first difference on stderr."""
import struct
import sys

import numpy as np
from osgeo import gdal
from spectral.io import envi

base, original, mask_path = sys.argv[1:4]
header = envi.read_envi_header(base + ".hdr")
W, H, B = int(header["samples"]), int(header["lines"]), int(header["bands"])
if header["interleave"].lower() != "bil" or int(header["data type"]) != 12:
    sys.exit("header: interleave %s, data type %s" % (header["interleave"], header["data type"]))
block = open(base + ".vnz", "rb").read()
magic, layout, dtype, w, h, b, m_bytes, d_bytes = struct.unpack_from("<4sBBHHHqq", block, 0)
if magic != b"VNZ1" or layout != 2 or dtype != 1 or (w, h, b) != (W, H, B):
    sys.exit("block head %r %d %d %d x %d x %d against %d x %d x %d" % (magic, layout, dtype, w, h, b, W, H, B))
pos = 28
mmagic, mw, mh = struct.unpack_from("<4sHH", block, pos)
if mmagic != b"MSK1" or (mw, mh) != (W, H):
    sys.exit("mask head %r %d x %d" % (mmagic, mw, mh))
runs = []
p = pos + 8
while p < pos + m_bytes:
    value, count = struct.unpack_from("<Bi", block, p)
    runs.append((value, count))
    p += 5
mask = np.concatenate([np.full(c, v, dtype=np.uint8) for v, c in runs]).reshape(H, W)
expected = np.fromfile(mask_path, dtype=np.uint8).reshape(H, W)
if not np.array_equal(mask != 0, expected != 0):
    sys.exit("mask differs in %d pixels" % int(np.count_nonzero((mask != 0) != (expected != 0))))
kept = int(np.count_nonzero(mask))
if d_bytes != kept * B * 2:
    sys.exit("pixel bytes %d for %d pixels" % (d_bytes, kept))
spectra = np.frombuffer(block, dtype="<u2", count=kept * B, offset=pos + m_bytes).reshape(kept, B)
ds = gdal.Open(original)
cube = np.stack([ds.GetRasterBand(k + 1).ReadAsArray() for k in range(B)], axis=-1)  # lines x width x bands
rows, cols = np.nonzero(mask)
if cube.shape[:2] != (H, W) or not np.array_equal(spectra, cube[rows, cols]):
    sys.exit("spectra differ from the original scan")
wavelengths = [float(v) for v in header.get("wavelength", [])]
print("%d %d %s" % (kept, len(wavelengths), ",".join("%g" % v for v in wavelengths)))
