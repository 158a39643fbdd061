#!/usr/bin/python3
"""numpy peer of bench_hotpaths' regressor application: X @ w + b on a 640 x 512 x 224 float32 pixel matrix (pixels
as rows), one output, one thread. Usage: regression_apply_numpy.py [repetitions]. Prints the seconds of each
repetition, one per line, after one untimed run."""
import os
import sys
import time

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
import numpy as np  # noqa: E402

PIXELS, BANDS = 640 * 512, 224


def main():
    reps = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    rng = np.random.default_rng(2)
    X = rng.random((PIXELS, BANDS), dtype=np.float32) * np.float32(4000)
    w = rng.standard_normal(BANDS).astype(np.float32)
    b = np.float32(0.5)
    y = X @ w + b
    for _ in range(reps):
        start = time.perf_counter()
        y = X @ w + b
        print("%.6f" % (time.perf_counter() - start), flush=True)
    assert y.dtype == np.float32


if __name__ == "__main__":
    main()
