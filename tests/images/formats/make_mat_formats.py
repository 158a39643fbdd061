#!/usr/bin/env python3
"""Writes MAT cubes with scipy.io.savemat into argv[1] and what the reader must make of them (numpy).

cases.json: one entry per file with the variable names, geometry, wavelengths, cube type and the expected
band-sequential samples under expected/. bad.json: files and variables that must be refused, with the message.
"""
import json
import os
import struct
import sys
import zlib

import numpy as np
import scipy.io as sio

out = sys.argv[1]
os.makedirs(os.path.join(out, "expected"), exist_ok=True)
rng = np.random.default_rng(116)
cases, bad = [], []
W, L, B = 5, 4, 6
base = rng.integers(0, 255, size=(W, L, B))
wl = np.linspace(400.5, 900.25, B)

# (element type, cube type code, what the cube holds)
types = [(np.uint8, 3, "<u1"), (np.uint16, 1, "<u2"), (np.float32, 2, "<f4"), (np.float64, 2, "<f4")]
for dtype, code, stored in types:
    for compressed in (False, True):
        for shape in ((1, B), (B, 1)):
            name = f"{np.dtype(dtype).name}_{'z' if compressed else 'u'}_{shape[0]}x{shape[1]}"
            cube = (base * (257 if dtype == np.uint16 else 1)).astype(dtype)
            if dtype in (np.float32, np.float64):
                cube = cube + 0.25
            sio.savemat(os.path.join(out, name + ".mat"), {"cube": cube, "wl": wl.reshape(shape)},
                        do_compression=compressed)
            # MAT files store the first dimension fastest: that is x fastest, then lines, then bands (BSQ).
            cube.flatten(order="F").astype(stored).tofile(os.path.join(out, "expected", name + ".raw"))
            cases.append(dict(name=name, var="cube", wl="wl", width=W, height=L, bands=B, cubeType=code,
                              wavelengths=wl.tolist()))

# A compressed cube of one value packs a thousand samples into a byte or so: far more than a hundred samples per byte
# of the file, and still a cube the file holds.
flat_cube = np.zeros((200, 200, 100), dtype=np.uint8)
sio.savemat(os.path.join(out, "flat_z.mat"), {"cube": flat_cube}, do_compression=True)
flat_bytes = os.path.getsize(os.path.join(out, "flat_z.mat"))
assert 100 * flat_bytes < flat_cube.size <= 1100 * flat_bytes, flat_bytes
flat_cube.flatten(order="F").tofile(os.path.join(out, "expected", "flat_z.raw"))
cases.append(dict(name="flat_z", var="cube", wl="", width=200, height=200, bands=100, cubeType=3,
                  wavelengths=list(range(100))))

# Single-precision wavelengths, and none named: the band numbers.
sio.savemat(os.path.join(out, "single_wl.mat"), {"cube": base.astype(np.uint16), "w": wl.astype(np.float32)})
base.astype(np.uint16).flatten(order="F").astype("<u2").tofile(os.path.join(out, "expected", "single_wl.raw"))
cases.append(dict(name="single_wl", var="cube", wl="w", width=W, height=L, bands=B, cubeType=1,
                  wavelengths=wl.astype(np.float32).astype(float).tolist()))
base.astype(np.uint16).flatten(order="F").astype("<u2").tofile(os.path.join(out, "expected", "no_wl.raw"))
sio.savemat(os.path.join(out, "no_wl.mat"), {"cube": base.astype(np.uint16)})
cases.append(dict(name="no_wl", var="cube", wl="", width=W, height=L, bands=B, cubeType=1,
                  wavelengths=list(range(B))))

sio.savemat(os.path.join(out, "wl_cube.mat"), {"cube": base.astype(np.uint16), "wl": np.ones((2, 5, 5))})
bad.append(dict(name="wl_cube", var="cube", wl="wl", header=True,
                message="Wavelength vector variable 'wl' in file '%1' of unknown size (expecting a vector)"))
sio.savemat(os.path.join(out, "wl_matrix.mat"), {"cube": base.astype(np.uint16), "wl": np.ones((2, B))})
bad.append(dict(name="wl_matrix", var="cube", wl="wl", header=True,
                message="Wavelength vector variable 'wl' in file '%1' of unknown size (expecting a vector)"))
sio.savemat(os.path.join(out, "wl_int.mat"), {"cube": base.astype(np.uint16), "wl": np.arange(B, dtype=np.int32)})
bad.append(dict(name="wl_int", var="cube", wl="wl", header=True,
                message="Wavelength vector variable 'wl' in file '%1' of unknown type"))
sio.savemat(os.path.join(out, "flat.mat"), {"cube": base.reshape(W, L * B).astype(np.uint16)})
bad.append(dict(name="flat", var="cube", wl="", header=True,
                message="Variable 'cube' in file '%1' does not have 3 dimensions."))
# Format 4 holds matrices only: the file opens, the variable is refused.
sio.savemat(os.path.join(out, "v4.mat"), {"cube": base.reshape(W, L * B).astype(float)}, format="4")
bad.append(dict(name="v4", var="cube", wl="", header=True,
                message="Variable 'cube' in file '%1' does not have 3 dimensions."))
bad.append(dict(name="no_wl", var="other", wl="", header=True, message=""))
def hand_written(name, cube, stored, order):
    """A MAT v5 file of one uint16 variable whose samples lie as numpy type `stored` in byte order `order`: the
    big-endian and the compacted forms (a uint16 array kept as bytes) other writers make and scipy does not."""
    def element(kind, payload):
        return struct.pack(order + "II", kind, len(payload)) + payload + b"\0" * (-len(payload) % 8)
    samples = cube.flatten(order="F").astype(np.dtype(stored).newbyteorder(order))
    body = (element(6, struct.pack(order + "II", 11, 0)) + element(5, struct.pack(order + "iii", *cube.shape)) +
            element(1, b"cube") + element({1: 2, 2: 4}[samples.itemsize], samples.tobytes()))
    header = b"MATLAB 5.0 MAT-file".ljust(116) + b"\0" * 8 + struct.pack(order + "H", 0x0100)
    header += b"IM" if order == "<" else b"MI"
    open(os.path.join(out, name + ".mat"), "wb").write(header + element(14, body))
    cube.flatten(order="F").astype("<u2").tofile(os.path.join(out, "expected", name + ".raw"))
    cases.append(dict(name=name, var="cube", wl="", width=W, height=L, bands=B, cubeType=1,
                      wavelengths=list(range(B))))


hand_written("big_endian", (base * 257).astype(np.uint16), "u2", ">")
hand_written("compacted", base.astype(np.uint16), "u1", "<")

sio.savemat(os.path.join(out, "int16.mat"), {"cube": base.astype(np.int16)})
bad.append(dict(name="int16", var="cube", wl="", header=False,
                message="Unsupported data type 3 for variable 'cube' in file '%1'"))

# Damaged files: cut short, and dimensions that claim far more than the file holds.
whole = open(os.path.join(out, "no_wl.mat"), "rb").read()
open(os.path.join(out, "short.mat"), "wb").write(whole[: len(whole) - 40])
bad.append(dict(name="short", var="cube", wl="", header=False,
                message="Cannot read variable 'cube' from file '%1'"))
dims = struct.pack("<iiiii", 5, 12, W, L, B)
assert whole.count(dims) == 1
open(os.path.join(out, "huge.mat"), "wb").write(whole.replace(dims, struct.pack("<iiiii", 5, 12, 4000, 4000, 100)))
bad.append(dict(name="huge", var="cube", wl="", header=True,
                message="Variable 'cube' in file '%1' of 4000 x 4000 x 100 elements is larger than the file can hold"))
# The same file behind an image whose size came from a project file: the loader refuses it too.
bad.append(dict(name="huge_recorded", file="huge", var="cube", wl="", header=False, width=4000, height=4000,
                bands=100, message="Cannot read variable 'cube' from file '%1'"))
# Cubes of no samples (scipy writes them as they are), and a compressed cube whose plane of 3 x 83886083 pixels a
# file of a few hundred bytes cannot hold: each is refused before the window sizes a label plane after it.
for name, shape in (("no_bands", (W, L, 0)), ("no_lines", (W, 0, B))):
    sio.savemat(os.path.join(out, name + ".mat"), {"cube": np.zeros(shape, dtype=np.uint16)})
    bad.append(dict(name=name, var="cube", wl="", header=True,
                    message="Variable 'cube' in file '%%1' of %d x %d x %d elements holds no samples" % shape))
packed = open(os.path.join(out, "uint16_z_1x6.mat"), "rb").read()
inner = zlib.decompress(packed[136:])
assert inner.count(dims) == 1
inner = zlib.compress(inner.replace(dims, struct.pack("<iiiii", 5, 12, 3, 83886083, 1)))
open(os.path.join(out, "plane_z.mat"), "wb").write(packed[:128] + struct.pack("<II", 15, len(inner)) + inner)
bad.append(dict(name="plane_z", var="cube", wl="", header=True,
                message="Variable 'cube' in file '%1' of 3 x 83886083 x 1 elements is larger than the file can hold"))
open(os.path.join(out, "vast.mat"), "wb").write(whole.replace(dims, struct.pack("<iiiii", 5, 12, 2**30, 2**30, 9)))
bad.append(dict(name="vast", var="cube", wl="", header=True, message=""))
open(os.path.join(out, "text.mat"), "wb").write(b"not a MAT file at all\n" * 10)
bad.append(dict(name="text", var="cube", wl="", header=True, message="Cannot open '%1' for reading."))

json.dump(cases, open(os.path.join(out, "cases.json"), "w"))
json.dump(bad, open(os.path.join(out, "bad.json"), "w"))
