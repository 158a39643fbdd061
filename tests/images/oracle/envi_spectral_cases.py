#!/usr/bin/python3
"""Writes ENVI cubes with Spectral Python (spectral.io.envi) and the samples and wavelengths it reads back.

Usage: envi_spectral_cases.py OUTDIR

Each case is OUTDIR/<case>.hdr with OUTDIR/<case>.img, big-endian, with a wavelength list; OUTDIR/<case>.expected
holds what Spectral Python loads, band-sequential, little-endian, in the type a cube holds the samples, and
OUTDIR/<case>.wavelengths the band centres it parsed, one per line. OUTDIR/manifest.txt lists
    name interleave cubeType width lines bands
Exit status 77 means Spectral Python is not installed.
"""
import os
import sys

try:
    import numpy as np
    import spectral.io.envi as envi
except ImportError:
    sys.exit(77)

LINES, WIDTH, BANDS = 5, 6, 3
TYPES = [("u16", np.uint16, 1, np.uint16), ("i16", np.int16, 1, np.uint16), ("f32", np.float32, 2, np.float32),
         ("u8", np.uint8, 3, np.uint8), ("f64", np.float64, 2, np.float32)]


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    rng = np.random.default_rng(7)
    manifest = []
    for interleave in ("bil", "bip", "bsq"):
        for tname, np_type, cube_type, held in TYPES:
            name = "spy_%s_%s" % (interleave, tname)
            if np.issubdtype(np_type, np.integer):
                info = np.iinfo(np_type)
                a = rng.integers(info.min, info.max, size=(LINES, WIDTH, BANDS), endpoint=True).astype(np_type)
            else:
                a = rng.normal(0, 100, size=(LINES, WIDTH, BANDS)).astype(np_type)
            wavelengths = [400.5 + 10.25 * b for b in range(BANDS)]
            envi.save_image(os.path.join(outdir, name + ".hdr"), a, interleave=interleave, byteorder=1,
                            metadata={"wavelength": wavelengths}, force=True)
            img = envi.open(os.path.join(outdir, name + ".hdr"))
            got = np.array(img.open_memmap(interleave="bip"))  # lines x samples x bands, the file's own type
            if not np.array_equal(got.astype(np_type), a):
                raise SystemExit("Spectral Python did not read back case %s" % name)
            bsq = np.transpose(got.astype(np_type), (2, 0, 1))
            if np_type == np.float64:
                held_values = bsq.astype(np.float32)
            else:
                held_values = bsq.view(held)
            np.ascontiguousarray(held_values.astype(np.dtype(held).newbyteorder("<"))).tofile(
                os.path.join(outdir, name + ".expected"))
            with open(os.path.join(outdir, name + ".wavelengths"), "w") as f:
                f.write("\n".join(repr(float(c)) for c in img.bands.centers) + "\n")
            manifest.append("%s %s %d %d %d %d" % (name, interleave, cube_type, WIDTH, LINES, BANDS))
    with open(os.path.join(outdir, "manifest.txt"), "w") as f:
        f.write("\n".join(manifest) + "\n")


if __name__ == "__main__":
    main()
