#!/usr/bin/python3
# Bit 2 of a scan mask after the objects were grown or shrunk, by scipy.ndimage, for the scan mask test.
# Input file: int32 width, height, grow, then width*height object bytes (non-zero = object), row-major.
# Output: the width*height bytes 0/1 of the grown objects on stdout.
# Border convention: the scan's edge neither shrinks nor grows objects, so erosion sees object outside the picture
# (border_value=1) and dilation sees background there (border_value=0).
import sys
import numpy as np
from scipy import ndimage

raw = open(sys.argv[1], 'rb').read()
w, h, grow = np.frombuffer(raw[:12], dtype='<i4')
objects = np.frombuffer(raw[12:], dtype=np.uint8).reshape(h, w) != 0
square = np.ones((2 * abs(grow) + 1, 2 * abs(grow) + 1), dtype=bool)
if grow < 0:
    out = ndimage.binary_erosion(objects, structure=square, border_value=1)
elif grow > 0:
    out = ndimage.binary_dilation(objects, structure=square, border_value=0)
else:
    out = objects
sys.stdout.buffer.write(out.astype(np.uint8).tobytes())
