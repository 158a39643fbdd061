#!/usr/bin/python3
"""The frame view's index rule in numpy, for checking the view's conversion.

Usage: frame_index.py RAW DTYPE WIDTH LINES BANDS LINE LAYOUT MIN MAX SATURATION OUT
RAW holds the samples (DTYPE uint16 or float32, little-endian) in LAYOUT 1 BIP, 2 BIL or 3 BSQ; OUT gets the
BANDS x WIDTH indices of line LINE as bytes, row by row.
"""
import sys

import numpy as np

raw, dtype = sys.argv[1], sys.argv[2]
w, l, b, line, layout = (int(v) for v in sys.argv[3:8])
mn, mx = float(sys.argv[8]), float(sys.argv[9])
sat = int(sys.argv[10])
data = np.fromfile(raw, dtype="<u2" if dtype == "uint16" else "<f4").astype(np.float64)
if layout == 1:
    frame = data.reshape(l, w, b)[line].T  # bands x width
elif layout == 2:
    frame = data.reshape(l, b, w)[line]
else:
    frame = data.reshape(b, l, w)[:, line, :]
k = 252 / (mx - mn)
c = mn * 252 / (mx - mn)
with np.errstate(invalid="ignore"):
    scaled = np.clip(np.ceil(frame * k - c), 0, 252)
index = np.where(frame > mx, 254, np.where(frame < mn, 0, scaled))
if sat != -1:
    index = np.where(frame >= sat, 255, index)
index.astype(np.uint8).tofile(sys.argv[11])
