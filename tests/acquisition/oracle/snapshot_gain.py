#!/usr/bin/python3
"""numpy's snapshot correction arrays, printed as JSON: area references (uint16, bands x width x height in
band-interleaved-by-pixel order) written to <dir>/white.raw and dark.raw, and the float32 dark cube and gain
1 / (white - dark); and the gain of point spectra white 0.8, dark 0.1."""
import json
import sys

import numpy as np

out, W, H, B = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rng = np.random.default_rng(7)
white = rng.integers(2000, 4000, size=(H, W, B)).astype(np.uint16)
dark = rng.integers(50, 150, size=(H, W, B)).astype(np.uint16)
white.tofile(out + "/white.raw")
dark.tofile(out + "/dark.raw")
gain = (np.float32(1) / (white.astype(np.float32) - dark.astype(np.float32))).astype(np.float32)
point = np.float32(1) / (np.float32(0.8) - np.float32(0.1))
print(json.dumps({"dark": dark.astype(np.float32).ravel().tolist(), "gain": gain.ravel().tolist(),
                  "point_gain": float(point)}))
