#!/usr/bin/python3
"""Writes ENVI cubes with GDAL and Spectral Python for the file-reader playback test.

Usage: filereader_cubes.py <folder>
For each cube it writes <name>_expected: the frames a line-scan playback must deliver, line after line, in the
cube's interleave, and <name>_geometry: "samples lines bands type layout" and the wavelengths, one line each.
"""
import os
import sys

import numpy as np
from osgeo import gdal
import spectral.io.envi as envi

folder = sys.argv[1]
rng = np.random.default_rng(7)

# GDAL: uint16, band-interleaved by line; the header has no wavelengths.
lines, samples, bands = 7, 5, 3
cube = rng.integers(0, 65535, size=(bands, lines, samples), dtype=np.uint16)  # band, line, sample
drv = gdal.GetDriverByName('ENVI')
ds = drv.Create(os.path.join(folder, 'gdal_bil'), samples, lines, bands, gdal.GDT_UInt16, ['INTERLEAVE=BIL'])
for b in range(bands):
    ds.GetRasterBand(b + 1).WriteArray(cube[b])
ds = None
with open(os.path.join(folder, 'gdal_bil_expected'), 'wb') as f:
    f.write(np.ascontiguousarray(cube.transpose(1, 0, 2)).astype('<u2').tobytes())  # line, band, sample
with open(os.path.join(folder, 'gdal_bil_geometry'), 'w') as f:
    f.write('%d %d %d 1 2\n' % (samples, lines, bands))

# Spectral Python: float32, band-interleaved by pixel, with wavelengths.
lines, samples, bands = 4, 6, 5
data = rng.random((lines, samples, bands), dtype=np.float32) * 1000  # line, sample, band
wavelengths = [401.5 + 7.25 * b for b in range(bands)]
envi.save_image(os.path.join(folder, 'spectral_bip.hdr'), data, interleave='bip', ext='.img',
                metadata={'wavelength': wavelengths}, force=True)
with open(os.path.join(folder, 'spectral_bip_expected'), 'wb') as f:
    f.write(np.ascontiguousarray(data).astype('<f4').tobytes())
with open(os.path.join(folder, 'spectral_bip_geometry'), 'w') as f:
    f.write('%d %d %d 2 1\n' % (samples, lines, bands))
    f.write(' '.join(repr(w) for w in wavelengths) + '\n')

# Spectral Python again, big-endian ("byte order = 1"): the frames come in this machine's order.
for name, dtype, interleave, code, layout in (('spectral_bil_be', np.uint16, 'bil', 1, 2),
                                              ('spectral_bip_be', np.float32, 'bip', 2, 1)):
    lines, samples, bands = 3, 4, 2
    data = (rng.random((lines, samples, bands)) * 60000).astype(dtype)  # line, sample, band
    envi.save_image(os.path.join(folder, name + '.hdr'), data, interleave=interleave, ext='.img', byteorder=1,
                    force=True)
    frames = data.transpose(0, 2, 1) if interleave == 'bil' else data  # line, band, sample for BIL
    with open(os.path.join(folder, name + '_expected'), 'wb') as f:
        f.write(np.ascontiguousarray(frames).astype(np.dtype(dtype).newbyteorder('<')).tobytes())
    with open(os.path.join(folder, name + '_geometry'), 'w') as f:
        f.write('%d %d %d %d %d\n' % (samples, lines, bands, code, layout))
