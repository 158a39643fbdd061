#!/usr/bin/env python3
# The band view's ring after n frames of the simulated camera's ramp (sample = (frame + 31 band + x) % 65536):
# every frame's band row scaled with ceil(v * (254 / max)) in float32, 255 above max, written at ring row r and
# r + L. Writes ring.bin, 2L rows of width bytes (rows never written stay 0).
import sys
import numpy as np

out, width, band, frames, L, vmax = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), \
    int(sys.argv[5]), np.float32(sys.argv[6])
ring = np.zeros((2 * L, width), dtype=np.uint8)
x = np.arange(width)
scale = np.float32(254.0) / vmax
for n in range(frames):
    v = ((n + 31 * band + x) % 65536).astype(np.float32)
    line = np.where(v > vmax, 255, np.ceil(v * scale)).astype(np.uint8)
    r = n % L
    ring[r] = line
    ring[r + L] = line
ring.tofile(out + "/ring.bin")
