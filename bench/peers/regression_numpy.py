#!/usr/bin/python3
"""numpy peer of the regressor's training, on the sizes of bench_regression.

Least squares on the augmented float32 matrix [1, X] of N samples by 224 bands for one target (numpy.linalg.lstsq),
which is the model a partial-least-squares regression reaches with all latent variables.

Usage: regression_numpy.py N [repetitions]. Prints one line per repetition with the seconds it took; the first,
untimed run touches every buffer once.
"""
import sys
import time

import numpy as np

BANDS = 224


def main():
    n = int(sys.argv[1])
    repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    rng = np.random.default_rng(1)
    X = rng.standard_normal((n, BANDS), dtype=np.float32)
    y = (X @ rng.standard_normal(BANDS, dtype=np.float32) + 0.1 * rng.standard_normal(n, dtype=np.float32))
    A = np.hstack([np.ones((n, 1), dtype=np.float32), X])
    np.linalg.lstsq(A, y, rcond=None)
    for _ in range(repetitions):
        start = time.perf_counter()
        A = np.hstack([np.ones((n, 1), dtype=np.float32), X])
        np.linalg.lstsq(A, y, rcond=None)
        print(time.perf_counter() - start, flush=True)


if __name__ == "__main__":
    main()
