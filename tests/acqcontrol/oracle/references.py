#!/usr/bin/python3
"""numpy's side of reference capture and preparation, printed as JSON.

  capture <width> <bands> <first frame> <frames>
      the mean of the simulated camera's ramp frames (n + 31 band + x) % 65536, n = first .. first + frames - 1,
      in float32 and truncated to uint16, in the frame's order (band after band, width fastest), and the
      statistics text of that line: integer min and max, float32 mean and population std with three decimals
  prepare <dir> <width> <bands> <lines>
      writes white.raw and dark.raw (uint16, lines x bands x width) and gives the dark and gain arrays of the line
      average, the line extreme and the line extreme with 0.000001 added to the divisor, white level 0.95
"""
import json
import sys

import numpy as np

mode = sys.argv[1]
if mode == "capture":
    W, B, first, N = (int(v) for v in sys.argv[2:6])
    n = np.arange(first, first + N)[:, None, None]
    b = np.arange(B)[None, :, None]
    x = np.arange(W)[None, None, :]
    frames = ((n + 31 * b + x) % 65536).astype(np.uint16)
    mean = np.trunc(frames.astype(np.float32).mean(axis=0, dtype=np.float32)).astype(np.uint16)
    line = mean.astype(np.float64)
    # float32 figures of the line, each rounded once from its exact value
    stats = "Dark reference values range from %d to %d (mean = %.3f, std = %.3f)" % (
        mean.min(), mean.max(), np.float32(line.mean()), np.float32(line.std()))
    print(json.dumps({"mean": mean.ravel().tolist(), "stats": stats}))
elif mode == "prepare":
    out, W, B, L = sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    rng = np.random.default_rng(31)
    white = rng.integers(3000, 4000, size=(L, B, W)).astype(np.uint16)
    dark = rng.integers(80, 200, size=(L, B, W)).astype(np.uint16)
    white.tofile(out + "/white.raw")
    dark.tofile(out + "/dark.raw")
    level = np.float32(0.95)
    wa = np.trunc(white.astype(np.float32).mean(axis=0, dtype=np.float32))
    da = np.trunc(dark.astype(np.float32).mean(axis=0, dtype=np.float32))
    wx = white.max(axis=0).astype(np.float32)
    dn = dark.min(axis=0).astype(np.float32)
    result = {
        "average": {"dark": da.ravel().tolist(), "gain": (level / (wa - da)).astype(np.float32).ravel().tolist()},
        "extreme": {"dark": dn.ravel().tolist(), "gain": (level / (wx - dn)).astype(np.float32).ravel().tolist()},
        "extreme_eps": {"dark": dn.ravel().tolist(),
                        "gain": (level / (wx - dn + np.float32(0.000001))).astype(np.float32).ravel().tolist()},
    }
    print(json.dumps(result))
