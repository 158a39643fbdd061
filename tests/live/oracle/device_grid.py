#!/usr/bin/env python3
"""Checks a cube exported onto a device's wavelength grid with GDAL and Spectral Python, and its values against
numpy.interp of the source cube's spectra, rounded.

usage: device_grid.py <exported base> <source header> <source data> <grid wavelengths, comma separated>
Prints nothing and exits 0 when everything agrees; else says what differs."""
import subprocess
import sys

import numpy as np
import spectral.io.envi as envi
from osgeo import gdal


def main():
    base, src_hdr, src_data, grid_text = sys.argv[1:5]
    grid = np.array([float(v) for v in grid_text.split(',')])
    problems = []

    info = subprocess.run(['gdalinfo', base + '.vnf'], capture_output=True, text=True)
    if info.returncode != 0 or 'Driver: ENVI' not in info.stdout:
        problems.append('gdalinfo does not open it as ENVI: ' + info.stdout + info.stderr)
    ds = gdal.Open(base + '.vnf')
    if ds is None or ds.RasterCount != len(grid):
        problems.append('GDAL bands: %s' % (None if ds is None else ds.RasterCount))
    elif gdal.GetDataTypeName(ds.GetRasterBand(1).DataType) != 'UInt16':
        problems.append('GDAL type ' + gdal.GetDataTypeName(ds.GetRasterBand(1).DataType))

    ours = envi.open(base + '.hdr', base + '.vnf')
    meta = ours.metadata
    if meta.get('interleave') != 'bil' or meta.get('data type') != '12' or meta.get('byte order') != '0':
        problems.append('header: %r' % {k: meta.get(k) for k in ('interleave', 'data type', 'byte order')})
    written = meta.get('wavelength', [])
    expected_text = ['%.6g' % w for w in grid]
    if written != expected_text:
        problems.append('wavelengths %r, expected %r' % (written, expected_text))

    source = envi.open(src_hdr, src_data)
    src_wl = np.array([float(w) for w in source.metadata['wavelength']])
    cube = np.asarray(source.load(), dtype=np.float64)  # lines, samples, bands
    got = np.asarray(ours.load(), dtype=np.float64)
    if got.shape != cube.shape[:2] + (len(grid),):
        problems.append('shape %r' % (got.shape,))
    else:
        want = np.empty(got.shape)
        for y in range(cube.shape[0]):
            for x in range(cube.shape[1]):
                want[y, x] = np.floor(np.interp(grid, src_wl, cube[y, x]) + 0.5)
        bad = np.argwhere(got != want)
        if len(bad):
            y, x, b = bad[0]
            problems.append('%d values differ, first at line %d sample %d band %d: %g, numpy %g'
                            % (len(bad), y, x, b, got[y, x, b], want[y, x, b]))
    if problems:
        print('\n'.join(problems))
        sys.exit(1)


if __name__ == '__main__':
    main()
