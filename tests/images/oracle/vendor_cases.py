#!/usr/bin/python3
"""Vendor scans with their makers' reference scans, written with Spectral Python (spectral.io.envi), and the
reflectance numpy computes for them, float32, band-interleaved-by-pixel:

  Headwall, Resonon: (raw - D) * (1 / (W - D)),  W / D the maximum / minimum of the references over their lines
  Inno-spec:         (raw - D) * (1 / ((W - D) + 0.000001))
  capture folder:    |raw - d| * (1 / |w - d|),  w / d the means of the references over their lines

Usage: vendor_cases.py OUTDIR
manifest.txt lists "folder image format width lines bands" per case; OUTDIR/<folder>/<image>.expected holds the
reflectance. Exit status 77: numpy or Spectral Python is missing.
"""
import os
import sys

try:
    import numpy as np
    import spectral.io.envi as envi
except ImportError:
    sys.exit(77)

np.seterr(all="ignore")
rng = np.random.default_rng(9)
WL = None


def save(path, a, interleave, ext):
    """a: lines x samples x bands."""
    bands = a.shape[2]
    envi.save_image(path + ".hdr", a, interleave=interleave, ext=ext, force=True,
                    metadata={"wavelength": [500 + 5 * b for b in range(bands)]})


def bil(a):
    return np.transpose(a, (0, 2, 1))  # lines x bands x samples


def ref_rows(a, white):
    return a.astype(np.float32).max(axis=0) if white else a.astype(np.float32).min(axis=0)


def main():
    out = sys.argv[1]
    manifest = []

    def case(folder, image, fmt, raw, expected):
        manifest.append("%s %s %d %d %d %d" % (folder, image, fmt, raw.shape[1], raw.shape[0], raw.shape[2]))
        expected.astype("<f4").tofile(os.path.join(out, folder, image + ".expected"))

    def makers(folder, fmt, white_name, dark_name, lines, bands=5, width=6):
        d = os.path.join(out, folder)
        os.makedirs(d, exist_ok=True)
        raw = rng.integers(100, 4000, size=(lines, width, bands)).astype(np.uint16)
        white = rng.integers(4000, 6000, size=(3, width, bands)).astype(np.uint16)
        dark = rng.integers(10, 99, size=(3, width, bands)).astype(np.uint16)
        save(os.path.join(d, "scan"), raw, "bil", ".bin")
        save(os.path.join(d, white_name), white, "bil", ".bin")
        save(os.path.join(d, dark_name), dark, "bil", ".bin")
        W, D = ref_rows(white, True), ref_rows(dark, False)
        G = np.float32(1.0) / (W - D)
        case(folder, "scan", fmt, raw, (raw.astype(np.float32) - D) * G)
        return d

    makers("headwall", 10, "whiteReference", "darkReference", 250)
    makers("resonon", 17, "Response Correction.bil", "Dark Correction.bil", 80)
    # References of another band count than the scan.
    d = makers("headwall_bands", 10, "whiteReference", "darkReference", 4)
    save(os.path.join(d, "darkReference"), rng.integers(10, 99, size=(1, 6, 4)).astype(np.uint16), "bil", ".bin")

    # Inno-spec: a float32 BIP scan with "_White" and "_darkref" side files of several float32 lines.
    d = os.path.join(out, "innospec")
    os.makedirs(d, exist_ok=True)
    raw = rng.uniform(100, 4000, size=(7, 6, 5)).astype(np.float32)
    white = rng.uniform(4000, 6000, size=(2, 6, 5)).astype(np.float32)
    dark = rng.uniform(10, 99, size=(4, 6, 5)).astype(np.float32)
    save(os.path.join(d, "scan"), raw, "bip", ".bin")
    save(os.path.join(d, "scan_White"), white, "bip", ".bin")
    save(os.path.join(d, "scan_darkref"), dark, "bip", ".bin")
    W, D = ref_rows(white, True), ref_rows(dark, False)
    G = np.float32(1.0) / ((W - D) + np.float32(0.000001))
    case("innospec", "scan", 16, raw, (raw - D) * G)
    # Inno-spec from the folder's references only (uint16 BIL scan, "whiteref" and "Dark").
    d = os.path.join(out, "innospec_dir")
    os.makedirs(d, exist_ok=True)
    raw = rng.integers(100, 4000, size=(3, 6, 5)).astype(np.uint16)
    white = rng.integers(4000, 6000, size=(1, 6, 5)).astype(np.uint16)
    dark = rng.integers(10, 99, size=(1, 6, 5)).astype(np.uint16)
    save(os.path.join(d, "scan"), raw, "bil", ".bin")
    save(os.path.join(d, "whiteref"), white, "bil", ".bin")
    save(os.path.join(d, "Dark"), dark, "bil", ".bin")
    W, D = ref_rows(white, True), ref_rows(dark, False)
    G = np.float32(1.0) / ((W - D) + np.float32(0.000001))
    case("innospec_dir", "scan", 16, raw, (raw.astype(np.float32) - D) * G)

    # A capture folder: image folder "field", capture "cap_0001" beside a second header that sorts first.
    capture = os.path.join(out, "specim", "field", "capture")
    os.makedirs(capture, exist_ok=True)
    raw = rng.integers(100, 4000, size=(250, 6, 5)).astype(np.uint16)
    white = rng.integers(4000, 6000, size=(3, 6, 5)).astype(np.uint16)
    dark = rng.uniform(10, 99, size=(2, 6, 5)).astype(np.float32)
    white[:, 0, 0] = 77  # white equal to dark's mean below: an infinite scale
    dark[:, 0, 0] = 77.0
    save(os.path.join(capture, "cap_0001"), raw, "bil", ".raw")
    save(os.path.join(capture, "Aside"), raw[:2], "bil", ".raw")
    save(os.path.join(capture, "WHITEREF_cap_0001"), white, "bil", ".raw")
    save(os.path.join(capture, "DARKREF_cap_0001"), dark, "bil", ".raw")
    w = white.astype(np.float64).mean(axis=0).astype(np.float32)
    dm = dark.astype(np.float64).mean(axis=0).astype(np.float32)
    scale = np.float32(1.0) / np.abs(w - dm)
    manifest.append("specim field 1 6 250 5")
    (np.abs(raw.astype(np.float32) - dm) * scale).astype("<f4").tofile(os.path.join(out, "specim", "field.expected"))
    # A capture folder holding only the references.
    refs = os.path.join(out, "specim", "refsonly", "capture")
    os.makedirs(refs, exist_ok=True)
    save(os.path.join(refs, "WHITEREF_x"), white, "bil", ".raw")
    save(os.path.join(refs, "DARKREF_x"), white, "bil", ".raw")

    with open(os.path.join(out, "manifest.txt"), "w") as f:
        f.write("\n".join(manifest) + "\n")


if __name__ == "__main__":
    main()
