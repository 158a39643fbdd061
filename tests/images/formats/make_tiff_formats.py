#!/usr/bin/env python3
"""Writes the TIFF-based inputs with tifffile and what the readers must make of them (numpy), into argv[1].

cases.json lists one entry per image: format id, name, geometry, wavelengths, cube type and layout, and the file
under expected/ holding the cube's samples in the reader's order. bad.json lists inputs that must be refused.
The strip layout of the Cubert TIFF is confirmed with tiffinfo, so the fixture is what the format describes.
"""
import json
import os
import struct
import subprocess
import sys

import numpy as np
import tifffile

out = sys.argv[1]
os.makedirs(os.path.join(out, "expected"), exist_ok=True)
rng = np.random.default_rng(18)
cases, bad = [], []


def expect(name, array):
    array.tofile(os.path.join(out, "expected", name + ".raw"))


def tiffinfo(path):
    return subprocess.run(["tiffinfo", path], check=True, capture_output=True, text=True).stdout


# Cubert TIFF: bands as the samples of a pixel, one row per strip; the reader keeps them as uint16 BIP.
for name, rows, order in (("cubert_rows1", 1, "<"), ("cubert_rows3", 3, "<"), ("cubert_big", 1, ">")):
    cube = rng.integers(0, 65535, size=(5, 7, 12), dtype=np.uint16)
    path = os.path.join(out, name + ".tiff")
    tifffile.imwrite(path, cube, planarconfig="contig", rowsperstrip=rows, photometric="minisblack",
                     byteorder=order)
    info = tiffinfo(path)
    # tiffinfo prints the sample count in hexadecimal
    assert "Samples/Pixel: c" in info and "Bits/Sample: 16" in info, info
    assert f"Rows/Strip: {rows}" in info, info
    expect(name, cube.astype("<u2"))
    cases.append(dict(format=11, name=name, width=7, height=5, bands=12,
                      wavelengths=[450 + 4 * i for i in range(12)], cubeType=1, layout=1))

# Two Cubert TIFFs of 8.1 MiB of samples, large enough for the reader to take the buffer a released cube of
# that size left (not in cases.json: the test of that reads them in turn).
for name, seed in (("cubert_large_a", 0), ("cubert_large_b", 1)):
    cube = np.random.default_rng(seed).integers(0, 65535, size=(64, 64, 1040), dtype=np.uint16)
    tifffile.imwrite(os.path.join(out, name + ".tiff"), cube, planarconfig="contig", rowsperstrip=1,
                     photometric="minisblack")
    expect(name, cube.astype("<u2"))

# Cubert raw: 345,000 little-endian samples straight after the 8-byte TIFF header, pixel by pixel.
raw = rng.integers(0, 65535, size=(50, 50, 138), dtype=np.uint16)
with open(os.path.join(out, "cam_cube.tiff"), "wb") as f:
    f.write(b"II*\x00" + struct.pack("<I", 8 + raw.nbytes))
    f.write(raw.astype("<u2").tobytes())
expect("cam", raw.astype("<f4"))
cases.append(dict(format=4, name="cam", width=50, height=50, bands=138,
                  wavelengths=[450 + 4 * i for i in range(138)], cubeType=2, layout=1))

# Silios: a 1278 x 1017 mosaic of 3 x 3 cells, bands taken round the cell's edge.
mosaic = rng.integers(0, 65535, size=(1017, 1278), dtype=np.uint16)
cells = [(1, 0), (2, 0), (2, 1), (2, 2), (1, 2), (0, 2), (0, 1), (0, 0)]
gathered = np.stack([mosaic[r::3, c::3][:339, :426] for r, c in cells], axis=-1)
for name, side in (("scene_01", "Filter's CENTERING (nm) :600 610 620 630 640 650 660 670 680\r\n"),
                   ("plain", None)):
    tifffile.imwrite(os.path.join(out, name + ".tiff"), mosaic, photometric="minisblack")
    if side:
        with open(os.path.join(out, "scene.txt"), "w", newline="") as f:
            f.write("Camera\r\n" + side + "end\r\n")
    expect(name, gathered.astype("<f4"))
    wl = [600, 610, 620, 630, 640, 650, 660, 670] if side else [651, 688, 728, 769, 805, 845, 885, 925]
    cases.append(dict(format=15, name=name, width=426, height=339, bands=8, wavelengths=wl, cubeType=2, layout=1))


def band_folder(fmt, folder, files):
    os.makedirs(os.path.join(out, folder), exist_ok=True)
    planes = []
    for fname in files:
        plane = rng.integers(0, 65535, size=(4, 6), dtype=np.uint16)
        tifffile.imwrite(os.path.join(out, folder, fname), plane, photometric="minisblack")
        planes.append(plane)
    return np.stack(planes)


# Spectrocam: band b in "*_F<b>_*", the wavelength after it; listed by name ignoring case, so F10 sorts before F2.
names = ["x_F1_500_a.tif", "X_F2_600_a.TIF", "x_F3_712_a.tif"]
planes = band_folder(12, "spc", names)
expect("spc", planes.astype("<u2"))
cases.append(dict(format=12, name="spc", width=6, height=4, bands=3, wavelengths=[500, 600, 712], cubeType=1,
                  layout=3))
band_folder(12, "spcmiss", ["x_F1_500_a.tif", "x_F2_600_a.tif", "x_F4_700_a.tif"])
bad.append(dict(format=12, name="spcmiss", header=True, message="Band image not found: *_F3_*.tif*"))

# TIFF stack: "<scan>_ch_<4 digits>_w_..._<wavelength>.tif"; a folder name with wildcard characters is text.
names = ["scan_ch_0001_w_at_450.tif", "scan_ch_0002_w_at_550.tif", "scan_ch_0003_w_at_650.tif"]
planes = band_folder(6, "scan", names)
expect("scan", planes.astype("<u2"))
cases.append(dict(format=6, name="scan", width=6, height=4, bands=3, wavelengths=[450, 550, 650], cubeType=1,
                  layout=3))
band_folder(6, "s*", ["sx_ch_0001_w_at_450.tif", "s*_ch_0002_w_at_550.tif"])
bad.append(dict(format=6, name="s*", header=True, message="Band image not found: s*_ch_0001_w_*.tif*"))
band_folder(6, "stack", ["stack_ch_0001_w_at_450.tif", "stack_ch_0002_w_at.tif"])
bad.append(dict(format=6, name="stack", header=True,
                message="Cannot read wavelength from band image '%1/stack/stack_ch_0002_w_at.tif'"))

# Damaged Cubert TIFFs: cut short, and a strip that points past the end of the file.
cube = rng.integers(0, 65535, size=(6, 8, 10), dtype=np.uint16)
path = os.path.join(out, "whole.tiff")
tifffile.imwrite(path, cube, planarconfig="contig", rowsperstrip=6, photometric="minisblack")
data = open(path, "rb").read()
with open(os.path.join(out, "short.tiff"), "wb") as f:
    f.write(data[: len(data) // 2])
with tifffile.TiffFile(path) as t:
    tag = t.pages[0].tags["StripOffsets"]
    assert tag.count == 1
    place = tag.valueoffset
patched = bytearray(data)
patched[place:place + 4] = struct.pack("<I", 0x7FFFFFF0)
open(os.path.join(out, "pastend.tiff"), "wb").write(bytes(patched))
# A picture of 8-bit samples where 16-bit ones are promised.
tifffile.imwrite(os.path.join(out, "bytes.tiff"), cube.astype(np.uint8), planarconfig="contig",
                 photometric="minisblack")
for name in ("short", "pastend", "bytes"):
    bad.append(dict(format=11, name=name, header=True, message=""))
os.remove(path)

json.dump(cases, open(os.path.join(out, "cases.json"), "w"))
json.dump(bad, open(os.path.join(out, "bad.json"), "w"))
