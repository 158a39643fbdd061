#!/usr/bin/python3
"""Reads an exported ENVI cube with GDAL (gdalinfo and its Python binding) and Spectral Python; JSON on stdout.

Usage: envi_check.py HEADER DATA [SOURCE_HEADER SOURCE_DATA WIDTH STEP]
For each reader: geometry, sample type, interleave, wavelengths and the md5 of the samples in (bands, lines,
samples) order, native byte order; "fromfile_md5" is that of numpy.fromfile of the data file. With a source cube, "binned_max_diff" is the largest difference between the
exported bands and numpy means of the source's windows of WIDTH bands every STEP bands (read by Spectral Python).
Exit 77 when a reader is missing.
"""
import hashlib
import json
import subprocess
import sys

try:
    import numpy as np
    import spectral.io.envi as envi
    from osgeo import gdal
except ImportError:
    sys.exit(77)


def md5(a):
    return hashlib.md5(np.ascontiguousarray(a).tobytes()).hexdigest()


def by_gdal(data):
    gdal.UseExceptions()
    ds = gdal.Open(data)
    meta = ds.GetMetadata("ENVI") or {}
    wl = meta.get("wavelength", "").strip("{} ")
    arr = ds.ReadAsArray()
    if arr.ndim == 2:
        arr = arr[np.newaxis]
    info = json.loads(subprocess.run(["gdalinfo", "-json", data], check=True, capture_output=True).stdout)
    return {"samples": ds.RasterXSize, "lines": ds.RasterYSize, "bands": ds.RasterCount,
            "dtype": str(arr.dtype),
            "interleave": ds.GetMetadata("IMAGE_STRUCTURE").get("INTERLEAVE", ""),
            "wavelengths": [float(x) for x in wl.split(",") if x.strip()],
            "md5": md5(arr), "gdalinfo_bands": len(info.get("bands", []))}


def by_spectral(header, data):
    img = envi.open(header, data)
    arr = np.asarray(img.load(dtype=img.dtype))
    return {"samples": img.ncols, "lines": img.nrows, "bands": img.nbands, "dtype": str(np.dtype(img.dtype)),
            "interleave": img.metadata.get("interleave", ""),
            "wavelengths": [float(x) for x in img.metadata.get("wavelength", [])],
            "md5": md5(np.transpose(arr, (2, 0, 1))), "array": arr}


def main():
    header, data = sys.argv[1], sys.argv[2]
    s = by_spectral(header, data)
    out = {"gdal": by_gdal(data), "spectral": {k: v for k, v in s.items() if k != "array"},
           "fromfile_md5": md5(np.fromfile(data, dtype=s["array"].dtype))}
    if len(sys.argv) > 6:
        src = by_spectral(sys.argv[3], sys.argv[4])["array"].astype(np.float64)
        width, step = int(sys.argv[5]), int(sys.argv[6])
        starts = list(range(0, src.shape[2] - width + 1, step))
        means = np.stack([src[:, :, a:a + width].mean(axis=2) for a in starts], axis=2)
        got = s["array"].astype(np.float64)
        out["binned_bins"] = len(starts)
        out["binned_max_diff"] = float(np.abs(got - means).max()) if got.shape == means.shape else -1.0
    json.dump(out, sys.stdout)


main()
