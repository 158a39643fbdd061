"""An independent codec of the compressed cube block ("VNZ1" with its "MSK1" run mask), written from the block
layout with struct and numpy alone.

block: "VNZ1", uint8 layout 2, uint8 type 1, uint16 width, lines, bands, int64 M, int64 D (little-endian), the
mask block (M bytes), then the bands samples of every foreground pixel in row-major order.
mask:  "MSK1", uint16 width, uint16 height, runs of (uint8 value, int32 count).
"""
import struct

import numpy as np


def encode_mask(mask):
    """mask: lines x width uint8 array."""
    h, w = mask.shape
    out = bytearray(b"MSK1" + struct.pack("<HH", w, h))
    flat = mask.reshape(-1)
    if flat.size:
        starts = np.flatnonzero(np.diff(flat)) + 1
        bounds = np.concatenate(([0], starts, [flat.size]))
        for a, b in zip(bounds[:-1], bounds[1:]):
            out += struct.pack("<Bi", int(flat[a]), int(b - a))
    return bytes(out)


def encode(cube_bil, mask):
    """cube_bil: lines x bands x width uint16; mask: lines x width uint8. Returns the block without spare bytes."""
    lines, bands, width = cube_bil.shape
    m = encode_mask(mask)
    ys, xs = np.nonzero(mask)  # row-major order
    spectra = cube_bil[ys, :, xs].astype("<u2")  # foreground x bands
    data = spectra.tobytes()
    head = b"VNZ1" + struct.pack("<BBHHHqq", 2, 1, width, lines, bands, len(m), len(data))
    return head + m + data


def decode(block):
    """Returns (cube lines x bands x width uint16, mask lines x width uint8)."""
    if block[:4] != b"VNZ1":
        raise ValueError("not a VNZ1 block")
    layout, dtype, width, lines, bands, m_len, d_len = struct.unpack_from("<BBHHHqq", block, 4)
    if (layout, dtype) != (2, 1):
        raise ValueError("unexpected layout or type")
    mblock = block[28:28 + m_len]
    if mblock[:4] != b"MSK1":
        raise ValueError("not a MSK1 mask")
    flat = np.zeros(width * lines, np.uint8)
    at, pos = 8, 0
    while at + 5 <= len(mblock):
        value, count = struct.unpack_from("<Bi", mblock, at)
        flat[pos:pos + count] = value
        pos += count
        at += 5
    mask = flat.reshape(lines, width)
    ys, xs = np.nonzero(mask)
    spectra = np.frombuffer(block, "<u2", count=len(ys) * bands, offset=28 + m_len).reshape(len(ys), bands)
    cube = np.zeros((lines, bands, width), np.uint16)
    cube[ys, :, xs] = spectra
    return cube, mask
