#!/usr/bin/python3
"""Reads a native scan written by the recorders with GDAL, python3-spectral and plain struct parsing, and prints
what they found as JSON.

  ramp <hdr> <first frame>   the scan's geometry, type, interleave and wavelengths as gdalinfo -json gives them,
                             and whether GDAL's and spectral's samples equal the simulated camera's ramp
                             (frame + 31 band + x) % 65536 of line-scan frames from <first frame> on
  point <vnf> <frames> <bands> <frame bytes>
                             the point-reference records in front of each frame: text, white and dark spectra
  cube <hdr>                 GDAL's samples read as lines x width x bands, flattened, and whether spectral reads
                             the same
"""
import json
import struct
import subprocess
import sys

import numpy as np
from osgeo import gdal

gdal.UseExceptions()
mode = sys.argv[1]
if mode == "ramp":
    hdr, first = sys.argv[2], int(sys.argv[3])
    data = hdr[:-4] + ".vnf"
    info = json.loads(subprocess.run(["gdalinfo", "-json", data], check=True, capture_output=True).stdout)
    bands = info["bands"]
    W, H = info["size"]
    ds = gdal.Open(data)
    cube = np.stack([ds.GetRasterBand(b + 1).ReadAsArray() for b in range(len(bands))], axis=2)
    y = np.arange(H)[:, None, None]
    x = np.arange(W)[None, :, None]
    b = np.arange(len(bands))[None, None, :]
    ramp = ((first + y + 31 * b + x) % 65536).astype(np.uint16)
    import spectral.io.envi as envi
    img = envi.open(hdr, data).load()
    print(json.dumps({
        "size": [W, H],
        "bands": len(bands),
        "type": bands[0]["type"],
        "interleave": info["metadata"]["IMAGE_STRUCTURE"]["INTERLEAVE"],
        "wavelengths": [float(bd["metadata"][""]["wavelength"]) for bd in bands],
        "gdal_equal": bool(np.array_equal(cube, ramp)),
        "spectral_equal": bool(np.array_equal(np.asarray(img), ramp)),
    }))
elif mode == "point":
    path, frames, bands, frame_bytes = sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    blob = open(path, "rb").read()
    text = ("MBH0:WR0:DR%d::" % bands).encode()
    record = len(text) + 8 * bands
    out = {"size": len(blob), "records": []}
    for f in range(frames):
        at = f * (record + frame_bytes)
        head = blob[at:at + len(text)]
        white = struct.unpack("<%df" % bands, blob[at + len(text):at + len(text) + 4 * bands])
        dark = struct.unpack("<%df" % bands, blob[at + len(text) + 4 * bands:at + record])
        out["records"].append({"text": head.decode("ascii", "replace"), "white": white, "dark": dark})
    print(json.dumps(out))
elif mode == "cube":
    ds = gdal.Open(sys.argv[2][:-4] + ".vnf")
    cube = np.stack([ds.GetRasterBand(b + 1).ReadAsArray() for b in range(ds.RasterCount)], axis=2)
    import spectral.io.envi as envi
    img = envi.open(sys.argv[2], sys.argv[2][:-4] + ".vnf").load()
    print(json.dumps({"size": [ds.RasterXSize, ds.RasterYSize], "bands": ds.RasterCount,
                      "samples": cube.astype(float).ravel().tolist(),
                      "spectral_equal": bool(np.array_equal(np.asarray(img), cube))}))
