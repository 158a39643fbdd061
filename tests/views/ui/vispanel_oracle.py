#!/usr/bin/python3
"""Spectral Python side of the visualisation panel test.

span OUTDIR: writes OUTDIR/span.hdr and OUTDIR/span.raw, a small cube whose bands run from 400 to 1000 nm.
make OUTDIR: writes OUTDIR/scene.hdr and OUTDIR/scene.raw, a uint16 band-interleaved-by-line ENVI cube with a
wavelength list, through spectral.io.envi.
check HDR KIND S0 E0 S1 E1 S2 E2 S3 E3 LO HI OUT: reads the cube back with Spectral Python and writes the numpy
results of the formula over the band ranges (float32 per pixel, then the colour-table index per pixel) to OUT.
"""
import os
import struct
import sys
import tempfile

import numpy as np
import spectral.io.envi as envi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import visalg_oracle  # noqa: E402

LINES, WIDTH, BANDS = 8, 12, 20


def make(outdir):
    rng = np.random.default_rng(5)
    cube = rng.integers(0, 4000, size=(LINES, WIDTH, BANDS), endpoint=True).astype(np.uint16)
    cube[0, 0, :] = 0  # a pixel whose sums are zero reaches the formulas' special values
    wavelengths = [400.0 + 30.0 * b for b in range(BANDS)]
    envi.save_image(os.path.join(outdir, "scene.hdr"), cube, interleave="bil", ext=".raw",
                    metadata={"wavelength": wavelengths}, force=True)


def span(outdir):
    cube = np.arange(4 * 3 * 7, dtype=np.uint16).reshape(3, 4, 7)
    envi.save_image(os.path.join(outdir, "span.hdr"), cube, interleave="bsq", ext=".raw",
                    metadata={"wavelength": [400.0 + 100.0 * b for b in range(7)]}, force=True)


def check(hdr, kind, ranges, lo, hi, out):
    img = envi.open(hdr, os.path.splitext(hdr)[0] + ".raw")
    cube = np.ascontiguousarray(np.array(img.open_memmap(interleave="bip")), dtype=np.uint16)
    h, w, b = cube.shape
    with tempfile.NamedTemporaryFile(suffix=".bin", delete=False) as f:
        f.write(struct.pack("<6i", w, h, b, 1, 1, kind))
        f.write(struct.pack("<8i", *ranges))
        f.write(cube.astype("<u2").tobytes())
        f.write(struct.pack("<2f", lo, hi))
        raw = f.name
    try:
        visalg_oracle.main(raw, out)
    finally:
        os.unlink(raw)


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    elif sys.argv[1] == "span":
        span(sys.argv[2])
    else:
        a = sys.argv[2:]
        check(a[0], int(a[1]), [int(v) for v in a[2:10]], float(a[10]), float(a[11]), a[12])
