#!/usr/bin/python3
"""Native scans (ENVI header, ".vnf" frames with the embedded "MBH0" references, or a ".vnz" block with side
references) and the reflectance numpy computes for them: (raw - dark) * factor with factor = 0.95 / (white - dark),
all in float32, as band-interleaved-by-pixel.

Usage: native_cases.py OUTDIR
Writes each case and NAME.expected (float32 BIP, little-endian) into OUTDIR; manifest.txt lists
"name width lines bands". Exit status 77: numpy is missing.
"""
import os
import sys

try:
    import numpy as np
    import vnz_codec
except ImportError:
    sys.exit(77)

W, L, B = 7, 5, 4
np.seterr(all="ignore")
LEVEL = np.float32(0.95)


def write_header(path, width, lines, bands, dtype, interleave, offset=0, extra=""):
    wl = ", ".join("%.2f" % (400 + 10 * b) for b in range(bands))
    with open(path, "w") as f:
        f.write("ENVI\nsamples = %d\nlines = %d\nbands = %d\nheader offset = %d\nfile type = ENVI Standard\n"
                "data type = %d\ninterleave = %s\nbyte order = 0\nWavelength = {%s}\n%s"
                % (width, lines, bands, offset, dtype, interleave, wl, extra))


def reflectance(raw_bil, white, dark):
    """raw_bil: lines x bands x width uint16; white, dark broadcast against it (float32)."""
    factor = LEVEL / (white - dark)
    out = (raw_bil.astype(np.float32) - dark) * factor
    return np.transpose(out, (0, 2, 1)).astype(np.float32)  # lines x width x bands


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    rng = np.random.default_rng(5)
    manifest = []

    # Embedded point references; band 0 has white == dark, and some raw samples equal the references.
    raw = rng.integers(20, 4000, size=(L, B, W)).astype(np.uint16)
    white = rng.uniform(3000, 5000, B).astype(np.float32)
    dark = rng.uniform(10, 90, B).astype(np.float32)
    white[0] = dark[0] = np.float32(64.0)
    white[1], dark[1] = np.float32(3000.0), np.float32(50.0)
    raw[0, 0, :2] = 64
    raw[1, 1, 0] = 3000
    raw[1, 1, 1] = 50
    text = b"MBH0:WR0:DR%d::" % B
    offset = len(text) + 8 * B
    write_header(os.path.join(outdir, "embedded.hdr"), W, L, B, 12, "bil", offset)
    with open(os.path.join(outdir, "embedded.vnf"), "wb") as f:
        f.write(text + white.astype("<f4").tobytes() + dark.astype("<f4").tobytes() + raw.astype("<u2").tobytes())
    reflectance(raw, white[None, :, None], dark[None, :, None]).astype("<f4").tofile(
        os.path.join(outdir, "embedded.expected"))
    manifest.append("embedded %d %d %d" % (W, L, B))

    # Without the dark reference: the cube stays raw.
    text = b"MBH0:WR0:XX%d::" % B
    write_header(os.path.join(outdir, "nodark.hdr"), W, L, B, 12, "bil", len(text) + 8 * B)
    with open(os.path.join(outdir, "nodark.vnf"), "wb") as f:
        f.write(text + white.tobytes() + dark.tobytes() + raw.tobytes())
    manifest.append("nodark %d %d %d" % (W, L, B))

    # Compressed with scan-specific line references; the white one has two lines (reduced to their rounded mean).
    mask = rng.choice(np.array([0, 1, 5], np.uint8), size=(L, W))
    block = vnz_codec.encode(raw, mask) + b"\0\0\0\0"
    extra = (";VexaCompressedImage = 1\n;VexaCompressedImageSizeBytes = %d\n;VexaFullCubeSizeBytes = %d\n"
             % (len(block), raw.nbytes))
    write_header(os.path.join(outdir, "packed.hdr"), W, L, B, 12, "bil", 0, extra)
    with open(os.path.join(outdir, "packed.vnz"), "wb") as f:
        f.write(block)
    white2 = rng.integers(3000, 5000, size=(2, B, W)).astype(np.uint16)
    dark1 = rng.integers(10, 90, size=(1, B, W)).astype(np.uint16)
    write_header(os.path.join(outdir, "packed_whiteref.hdr"), W, 2, B, 12, "bil")
    white2.astype("<u2").tofile(os.path.join(outdir, "packed_whiteref.vnf"))
    write_header(os.path.join(outdir, "packed_darkref.hdr"), W, 1, B, 12, "bil")
    dark1.astype("<u2").tofile(os.path.join(outdir, "packed_darkref.vnf"))
    white_line = np.floor(white2.astype(np.float64).mean(axis=0) + 0.5).astype(np.float32)[None]
    out = reflectance(raw, white_line, dark1.astype(np.float32))
    out[mask == 0] = 0.0
    out.astype("<f4").tofile(os.path.join(outdir, "packed.expected"))
    with open(os.path.join(outdir, "packed.mask"), "wb") as f:
        f.write(mask.tobytes())
    manifest.append("packed %d %d %d" % (W, L, B))

    # Directory references of area kind (float32 BIP, one spectrum per pixel) in a folder of their own.
    sub = os.path.join(outdir, "folder")
    os.makedirs(sub, exist_ok=True)
    write_header(os.path.join(sub, "area.hdr"), W, L, B, 12, "bil")
    raw.astype("<u2").tofile(os.path.join(sub, "area.vnf"))
    white_a = rng.uniform(3000, 5000, size=(L, W, B)).astype(np.float32)
    dark_a = rng.uniform(10, 90, size=(L, W, B)).astype(np.float32)
    for name, a in (("whiteref", white_a), ("darkref", dark_a)):
        write_header(os.path.join(sub, name + ".hdr"), W, L, B, 4, "bip")
        a.astype("<f4").tofile(os.path.join(sub, name + ".bin"))
    wb = np.transpose(white_a, (0, 2, 1))
    db = np.transpose(dark_a, (0, 2, 1))
    reflectance(raw, wb, db).astype("<f4").tofile(os.path.join(sub, "area.expected"))
    manifest.append("folder/area %d %d %d" % (W, L, B))

    with open(os.path.join(outdir, "manifest.txt"), "w") as f:
        f.write("\n".join(manifest) + "\n")


if __name__ == "__main__":
    main()
