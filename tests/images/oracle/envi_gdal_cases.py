#!/usr/bin/python3
"""Writes ENVI cubes with GDAL's ENVI driver and the samples GDAL reads back from them.

Usage: envi_gdal_cases.py OUTDIR

For every interleave, data type, byte order and header offset it writes OUTDIR/<case>.dat with its header
OUTDIR/<case>.hdr, then reopens the pair with GDAL and stores what GDAL reads as OUTDIR/<case>.expected: the
samples in band-sequential order, little-endian, in the type a cube holds them (signed integers as their bit
patterns, float64 as float32). OUTDIR/manifest.txt lists one case per line:
    name interleave cubeType width lines bands
Exit status 77 means GDAL's Python bindings are not installed.
"""
import os
import re
import sys

try:
    import numpy as np
    from osgeo import gdal
except ImportError:
    sys.exit(77)

gdal.UseExceptions()

WIDTH, LINES, BANDS = 7, 5, 4
OFFSET = 37  # odd on purpose: samples after it are not aligned

# numpy type, GDAL type, cube type code, how the cube holds the samples
TYPES = [
    ("u8", np.uint8, gdal.GDT_Byte, 3, np.uint8),
    ("i16", np.int16, gdal.GDT_Int16, 1, np.uint16),
    ("u16", np.uint16, gdal.GDT_UInt16, 1, np.uint16),
    ("i32", np.int32, gdal.GDT_Int32, 5, np.uint32),
    ("u32", np.uint32, gdal.GDT_UInt32, 5, np.uint32),
    ("f32", np.float32, gdal.GDT_Float32, 2, np.float32),
    ("f64", np.float64, gdal.GDT_Float64, 2, np.float32),
]


def samples(np_type, seed):
    rng = np.random.default_rng(seed)
    shape = (BANDS, LINES, WIDTH)
    if np.issubdtype(np_type, np.integer):
        info = np.iinfo(np_type)
        a = rng.integers(info.min, info.max, size=shape, dtype=np.int64, endpoint=True).astype(np_type)
        a.flat[0], a.flat[1] = info.min, info.max  # the extremes show sign and byte-order mistakes
        return a
    a = rng.normal(0.0, 1000.0, size=shape).astype(np_type)
    a.flat[0] = 0.1  # not exact in float32: float64 files must be narrowed, not reinterpreted
    return a


def write_case(outdir, name, interleave, np_type, gdal_type, big_endian, offset, seed):
    data_path = os.path.join(outdir, name + ".dat")
    hdr_path = os.path.join(outdir, name + ".hdr")
    values = samples(np_type, seed)
    drv = gdal.GetDriverByName("ENVI")
    ds = drv.Create(data_path, WIDTH, LINES, BANDS, gdal_type, options=["INTERLEAVE=" + interleave])
    for b in range(BANDS):
        ds.GetRasterBand(b + 1).WriteArray(values[b])
    ds = None

    if big_endian or offset:
        raw = np.fromfile(data_path, dtype=np.dtype(np_type).newbyteorder("<"))
        if big_endian:
            raw = raw.astype(np.dtype(np_type).newbyteorder(">"))
        junk = bytes((i * 7 + 3) & 0xFF for i in range(offset))
        with open(data_path, "wb") as f:
            f.write(junk)
            f.write(raw.tobytes())
        with open(hdr_path) as f:
            header = f.read()
        header = re.sub(r"(?im)^header offset\s*=.*\n", "", header)
        header = re.sub(r"(?im)^byte order\s*=.*\n", "", header)
        header += "header offset = %d\nbyte order = %d\n" % (offset, 1 if big_endian else 0)
        with open(hdr_path, "w") as f:
            f.write(header)

    # What GDAL itself reads from the final pair is the reference, not what was meant to be written.
    ds = gdal.Open(hdr_path.replace(".hdr", ".dat"))
    got = ds.ReadAsArray()
    ds = None
    if not np.array_equal(got, values):
        raise SystemExit("GDAL did not read back case %s" % name)
    return got


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    lines = []
    seed = 1
    for interleave in ("BIL", "BIP", "BSQ"):
        for tname, np_type, gdal_type, cube_type, held in TYPES:
            for big_endian in (False, True):
                for offset in (0, OFFSET):
                    name = "%s_%s_%s_o%d" % (interleave.lower(), tname, "be" if big_endian else "le", offset)
                    got = write_case(outdir, name, interleave, np_type, gdal_type, big_endian, offset, seed)
                    seed += 1
                    if held == np.float32 and np_type == np.float64:
                        expected = got.astype(np.float32)
                    else:
                        expected = got.view(held) if got.dtype.itemsize == np.dtype(held).itemsize else got
                    np.ascontiguousarray(expected.astype(np.dtype(held).newbyteorder("<"))).tofile(
                        os.path.join(outdir, name + ".expected"))
                    lines.append("%s %s %d %d %d %d" % (name, interleave.lower(), cube_type, WIDTH, LINES, BANDS))
    for f in os.listdir(outdir):
        if f.endswith(".aux.xml"):
            os.remove(os.path.join(outdir, f))
    with open(os.path.join(outdir, "manifest.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
