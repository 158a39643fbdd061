#!/usr/bin/python3
"""Writes the ENVI-pair scans of the vendor formats with Spectral Python and checks them with GDAL.

usage: make_envi_formats.py OUTDIR
For every case it writes the header and data file the vendor's software would leave (header keys, data
suffix), the cube the loader must deliver (expected/<name>.raw, kept apart so the data-file search never sees it: raw little-endian samples in the delivered layout)
and cases.json with the expected header values.
"""
import json
import os
import sys

import numpy as np
import spectral.io.envi as envi
from osgeo import gdal

gdal.UseExceptions()

LAYOUT = {'bip': 1, 'bil': 2, 'bsq': 3}
CUBE_TYPE = {np.uint16: 1, np.int16: 1, np.float32: 2, np.uint8: 3}


def ordered(cube, interleave):
    """cube is (lines, samples, bands); returns the array in file order."""
    if interleave == 'bip':
        return cube
    if interleave == 'bil':
        return cube.transpose(0, 2, 1)
    return cube.transpose(2, 0, 1)


def write_case(out, cases, name, fmt, ext, interleave, dtype, shape, meta, expect, data=None, keep_ext=None):
    lines, samples, bands = shape
    rng = np.random.default_rng(sum(name.encode()))
    if data is None:
        if dtype == np.float32:
            data = rng.random(shape, dtype=np.float32) * 100
        elif dtype == np.int16:
            data = rng.integers(-3000, 3000, shape).astype(np.int16)
        else:
            data = rng.integers(0, 4000, shape).astype(dtype)
    hdr = os.path.join(out, name + '.hdr')
    envi.save_image(hdr, data, dtype=dtype, interleave=interleave, ext=ext, metadata=meta, force=True)
    data_file = os.path.join(out, name + ext)
    # GDAL's ENVI driver reads the pair independently of the writer.
    ds = gdal.Open(data_file)
    back = ds.ReadAsArray()  # bands, lines, samples
    assert np.array_equal(back, data.transpose(2, 0, 1)), name
    if keep_ext is not None:
        os.rename(data_file, os.path.join(out, name + keep_ext))
    delivered = expect.pop('cube', None)
    if delivered is None:
        delivered = ordered(data, interleave)
        if dtype == np.int16:
            delivered = delivered.view(np.uint16)
        layout, ctype = LAYOUT[interleave], CUBE_TYPE[dtype]
    else:
        layout, ctype = expect.pop('layout'), expect.pop('cubeType')
        delivered = delivered(data)
    with open(os.path.join(out, 'expected', name + '.raw'), 'wb') as f:
        f.write(np.ascontiguousarray(delivered).astype(delivered.dtype.newbyteorder('<')).tobytes())
    case = {'name': name, 'format': fmt, 'width': samples, 'height': lines, 'bands': bands, 'layout': layout,
            'cubeType': ctype, 'defaults': [-1, -1, -1], 'maxValue': -1, 'loads': True}
    case.update(expect)
    cases.append(case)


def preview_bands(case, vnir=(600, 530, 420)):
    """The preview bands a project made by the new-project action gives the first image of this case."""
    n = case['bands']
    d = case['defaults']
    if d[0] != -1 and all(0 <= b < n for b in d):
        return d
    quarter = [int(np.float32(n) * np.float32(f)) for f in (0.25, 0.5, 0.75)]
    wl = np.array(case['wavelengths'], dtype=float)
    if n > 0 and wl.size and wl[0] < 410 and wl[-1] > 660:
        out = []
        for target, fallback in zip(vnir, quarter):
            # argmin takes the first of equal distances, as the lower band wins a tie
            out.append(int(np.argmin(np.abs(wl - target))) if wl[0] <= target <= wl[-1] else fallback)
        return out
    return quarter


def main():
    out = sys.argv[1]
    os.makedirs(os.path.join(out, 'expected'), exist_ok=True)
    cases = []
    wl4 = [470.5, 520, 580.25, 640]
    write_case(out, cases, 'imec_scan', 3, '.raw', 'bsq', np.uint16, (5, 7, 4),
               {'wavelength': wl4, 'default bands': [3, 2, 1, 0]},
               {'wavelengths': wl4, 'defaults': [3, 2, 1]})
    write_case(out, cases, 'imec_search', 3, '.raw', 'bil', np.uint16, (3, 4, 4),
               {'wavelength': wl4}, {'wavelengths': wl4, 'searchNotice': True}, keep_ext='.dat')
    write_case(out, cases, 'corning_scan', 13, '.hsi', 'bip', np.float32, (4, 3, 4),
               {'wavelength': wl4, 'default bands': [0, 1, 2]}, {'wavelengths': wl4, 'defaults': [0, 1, 2]})
    write_case(out, cases, 'corning_raw', 13, '.hsi', 'bip', np.float32, (2, 2, 4),
               {'wavelength': wl4}, {'wavelengths': wl4, 'loads': False}, keep_ext='.raw')
    write_case(out, cases, 'cubert_scan', 9, '.cue', 'bsq', np.uint16, (3, 3, 4),
               {'wavelength': wl4, 'default bands': [1, 2, 3]}, {'wavelengths': wl4})
    # Generic ENVI with signed 16-bit samples, a default-bands list that ends with a comma (written by hand below).
    write_case(out, cases, 'envi_scan', 14, '.raw', 'bil', np.int16, (4, 5, 4),
               {'wavelength': wl4}, {'wavelengths': wl4})
    with open(os.path.join(out, 'envi_scan.hdr'), 'a') as f:
        f.write('default bands = {1, 2, 3,}\n')
    write_case(out, cases, 'envi_three', 14, '.raw', 'bip', np.uint8, (2, 3, 4),
               {'wavelength': wl4, 'default bands': [2, 1, 0]}, {'wavelengths': wl4, 'defaults': [2, 1, 0]})
    write_case(out, cases, 'uni_scan', 18, '.raw', 'bsq', np.uint16, (3, 2, 4),
               {'wavelength': wl4, 'default bands': [0, 1, 2, 3]}, {'wavelengths': wl4})
    write_case(out, cases, 'hyspex_scene', 2, '', 'bil', np.uint16, (3, 4, 4),
               {'wavelength': wl4, 'default bands': [1, 1, 1]}, {'wavelengths': wl4, 'defaults': [1, 1, 1]})
    write_case(out, cases, 'hyspex_nowl', 2, '', 'bil', np.uint16, (2, 2, 4), {}, {'readable': False})
    write_case(out, cases, 'iq_scan', 7, '.dat', 'bil', np.uint16, (3, 3, 4),
               {'wavelength': wl4, 'max value': 4095}, {'wavelengths': wl4, 'maxValue': 4095})
    # SENOP: file bands 550, 450, 500 nm with gains 3, 1, 2 and the order table 2, 0, 1.
    senop_data = np.arange(2 * 3 * 3, dtype=np.uint16).reshape(2, 3, 3) * 10 + 1

    def senop_cube(d):
        planes = d.transpose(2, 0, 1).astype(np.float32)  # bands, lines, samples in file order
        return np.stack([planes[1] * np.float32(1), planes[2] * np.float32(2), planes[0] * np.float32(3)])

    write_case(out, cases, 'senop_scan', 8, '.dat', 'bsq', np.uint16, (2, 3, 3),
               {'wavelength': [550, 450, 500], 'data gain values': [3, 1, 2], 'senop sequence order': [2, 0, 1]},
               {'wavelengths': [450, 500, 550], 'gains': [1, 2, 3], 'fileWavelengths': [550, 450, 500],
                'cube': senop_cube, 'layout': 3, 'cubeType': 2}, data=senop_data)
    write_case(out, cases, 'senop_badorder', 8, '.dat', 'bsq', np.uint16, (2, 2, 3),
               {'wavelength': [550, 450, 500], 'data gain values': [3, 1, 2], 'senop sequence order': [2, 2, 0]},
               {'wavelengths': [450, 500, 550], 'gains': [1, 2, 3], 'warning': True})
    write_case(out, cases, 'senop_nogain', 8, '.dat', 'bsq', np.uint16, (2, 2, 3),
               {'wavelength': [550, 450, 500]}, {'readable': False})
    write_case(out, cases, 'silios_scan', 21, '.bin', 'bsq', np.uint16, (2, 2, 4),
               {'wavelength': [500, 525, 550, 0]}, {'wavelengths': [500, 525, 550, 600]})
    write_case(out, cases, 'silios_three', 21, '.bin', 'bsq', np.uint16, (2, 2, 3),
               {'wavelength': [500, 525, 0]}, {'wavelengths': [500, 525, 0]})
    # Scans for the preview-band rules of the project: a 224-band visible/near-infrared scan, a 224-band
    # short-wave scan and a 120-band scan.
    vnir = [round(397 + i * (1004 - 397) / 223, 3) for i in range(224)]
    swir = [round(900 + i * 800 / 223, 3) for i in range(224)]
    write_case(out, cases, 'vnir224', 14, '.raw', 'bsq', np.uint16, (2, 2, 224), {'wavelength': vnir},
               {'wavelengths': vnir})
    write_case(out, cases, 'swir224', 14, '.raw', 'bsq', np.uint16, (2, 2, 224), {'wavelength': swir},
               {'wavelengths': swir})
    write_case(out, cases, 'vnir120', 14, '.raw', 'bsq', np.uint16, (2, 2, 120),
               {'wavelength': vnir[:120]}, {'wavelengths': vnir[:120]})
    for c in cases:
        c.setdefault('readable', True)
        if c['readable']:
            c['preview'] = preview_bands(c)
        if not c['readable']:
            c['loads'] = False
    with open(os.path.join(out, 'cases.json'), 'w') as f:
        json.dump(cases, f, indent=1)


if __name__ == '__main__':
    main()
