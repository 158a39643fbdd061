#!/usr/bin/env python3
"""The connected area that relabelling must fill: scipy's 4-connected component of the pointer's label.

argv: labels.raw (uint8, row-major), width, height, column, row, new label. Writes the expected picture to
expected.raw next to the input."""
import os
import sys

import numpy as np
from scipy import ndimage

path, w, h, col, row, new = sys.argv[1], *map(int, sys.argv[2:])
labels = np.fromfile(path, np.uint8).reshape(h, w)
components, _ = ndimage.label(labels == labels[row, col])  # default structure: 4-connectivity
out = labels.copy()
out[components == components[row, col]] = new
out.tofile(os.path.join(os.path.dirname(path), "expected.raw"))
