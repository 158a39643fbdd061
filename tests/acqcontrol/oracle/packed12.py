#!/usr/bin/env python3
# Packs random 12-bit frames the way the camera sends Mono12Packed (two pixels in three bytes, GigE Vision
# layout) and writes the 16-bit samples they stand for: packed.bin, expected.bin (uint16 little-endian).
# An odd width leaves each line's last pixel without a partner: it is not sent and reads back as 0.
import sys
import numpy as np

out, width, lines, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rng = np.random.default_rng(seed)
pixels = rng.integers(0, 4096, size=(lines, width), dtype=np.uint16)
pairs = width // 2
p0 = pixels[:, 0:2 * pairs:2].astype(np.uint32)
p1 = pixels[:, 1:2 * pairs:2].astype(np.uint32)
packed = np.empty((lines, pairs, 3), dtype=np.uint8)
packed[:, :, 0] = p0 >> 4
packed[:, :, 1] = (p0 & 0xF) | ((p1 & 0xF) << 4)
packed[:, :, 2] = p1 >> 4
expected = pixels.copy()
if width % 2:
    expected[:, -1] = 0
packed.tofile(out + "/packed.bin")
expected.astype("<u2").tofile(out + "/expected.bin")
