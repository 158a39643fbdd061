#!/usr/bin/python3
"""numpy peer of the whole-cube reference correction of bench_correction: a 640 x 512 x 224 uint16 BIL cube with
line references, ((raw - dark) * scale) in float32, scale = 0.95 / (white - dark).

Usage: correction_numpy.py [repetitions]. Prints the seconds of each repetition, one per line, after one untimed
run that touches the buffers once.
"""
import sys
import time

import numpy as np

WIDTH, LINES, BANDS = 640, 512, 224


def main():
    reps = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    rng = np.random.default_rng(3)
    raw = rng.integers(0, 4096, size=(LINES, BANDS, WIDTH), dtype=np.uint16)
    white = rng.uniform(3000, 4000, size=(BANDS, WIDTH)).astype(np.float32)
    dark = rng.uniform(10, 100, size=(BANDS, WIDTH)).astype(np.float32)
    scale = np.float32(0.95) / (white - dark)
    out = (raw - dark) * scale
    for _ in range(reps):
        start = time.perf_counter()
        out = (raw - dark) * scale
        print("%.6f" % (time.perf_counter() - start), flush=True)
    assert out.dtype == np.float32


if __name__ == "__main__":
    main()
