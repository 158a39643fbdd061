#!/usr/bin/python3
"""Oracles of the project and image actions of the window.

scenes DIR N          writes scene0 .. scene<N-1>: 16 x 12 pixels, 5 bands, uint16, band-sequential, written by
                      spectral.envi.save_image with wavelengths and noisy, spiky samples.
median HDR OUT        every band of the cube filtered by a 5 x 5 median with zero padding
                      (scipy.ndimage.median_filter, mode constant), checked against scipy.signal.medfilt2d; OUT gets
                      the result as uint16, band-sequential.
labels DIR W H        label pictures (python3-pil): labels_ok.png, an 8-bit palette picture of W x H with values 0 to
                      2 in a pattern; labels_rgb.png, the same as RGB; labels_small.png, a palette picture one column
                      narrower.
recent INI            the settings key recentProjects read with configparser, one entry per line.
ceil N F              numpy's count of test images: ceil(float32(N) * float32(F)).
"""
import configparser
import sys

import numpy as np

W, H, B = 16, 12, 5


def scenes(out, n):
    import spectral.io.envi as envi
    rng = np.random.default_rng(22)
    for i in range(n):
        cube = rng.integers(1000, 3000, size=(H, W, B)).astype(np.float64)
        spikes = rng.random(size=cube.shape) < 0.05
        cube[spikes] = 60000
        cube = cube.astype(np.uint16)
        envi.save_image("%s/scene%d.hdr" % (out, i), cube, dtype=np.uint16, interleave="bsq", ext=".raw",
                        force=True, metadata={"wavelength": [str(450 + 40 * b) for b in range(B)]})


def median(hdr, out):
    import spectral.io.envi as envi
    from scipy import ndimage, signal
    cube = np.asarray(envi.open(hdr).load(), dtype=np.float64)
    bands = []
    for b in range(cube.shape[2]):
        m = ndimage.median_filter(cube[:, :, b], size=5, mode="constant", cval=0)
        assert np.array_equal(m, signal.medfilt2d(cube[:, :, b], kernel_size=5)), "scipy filters disagree"
        bands.append(m)
    np.stack(bands).astype(np.uint16).tofile(out)


def labels(out, w, h):
    from PIL import Image
    values = (np.add.outer(np.arange(h), np.arange(w)) % 3).astype(np.uint8)
    palette = []
    for i in range(256):
        palette += [i, 255 - i, (7 * i) % 256]
    ok = Image.fromarray(values, mode="P")
    ok.putpalette(palette)
    # Every entry is used in the palette, so the file keeps 8 bits per pixel.
    ok.save("%s/labels_ok.png" % out, bits=8)
    ok.convert("RGB").save("%s/labels_rgb.png" % out)
    small = Image.fromarray(values[:, :-1].copy(), mode="P")
    small.putpalette(palette)
    small.save("%s/labels_small.png" % out, bits=8)


def recent(ini):
    parser = configparser.ConfigParser(interpolation=None)
    parser.read(ini)
    value = parser.get("General", "recentProjects", fallback="")
    for entry in value.split(", "):
        print(entry)


def main():
    cmd = sys.argv[1]
    try:
        if cmd == "scenes":
            scenes(sys.argv[2], int(sys.argv[3]))
        elif cmd == "median":
            median(sys.argv[2], sys.argv[3])
        elif cmd == "labels":
            labels(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
        elif cmd == "recent":
            recent(sys.argv[2])
        elif cmd == "ceil":
            print(int(np.ceil(np.float32(int(sys.argv[2])) * np.float32(float(sys.argv[3])))))
        else:
            sys.exit(2)
    except ImportError:
        sys.exit(77)


main()
