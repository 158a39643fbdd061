#!/usr/bin/python3
"""numpy peer of the classifier's image path (execute + decide), on the sizes of bench_execute.

Same computation, same shapes, same value ranges: a 224-band pixel matrix of 640 x 512 pixels, an affine map to
D dimensions, an RBF layer of 50 prototypes for 5 classes evaluated in chunks of 50000 pixels, the operating
point's weights, the arg-max and the rejection against one threshold per class.

Usage: execute_numpy.py D [repetitions]. Prints one line per repetition with the seconds it took; the first,
untimed run touches every buffer once, as a long-running process would have done.
"""
import sys
import time

import numpy as np

WIDTH, LINES, BANDS, CLASSES, PER_CLASS, CHUNK = 640, 512, 224, 5, 10, 50000


def model(D, rng):
    K = CLASSES * PER_CLASS
    W = ((rng.random((BANDS, D), dtype=np.float32) - 0.5) * 0.1).astype(np.float32)
    b = np.zeros(D, dtype=np.float32)
    P = W.T @ rng.random((BANDS, K), dtype=np.float32) + b[:, None]
    widths = np.full(K, -20.0, dtype=np.float32)
    OW = rng.random((K + 1, CLASSES), dtype=np.float32)
    return W, b, P, widths, OW


def execute_decide(X, W, b, P, widths, OW, weights, thresholds):
    n = X.shape[1]
    Z = W.T @ X + b[:, None]  # D x n
    S = np.empty((n, OW.shape[1]), dtype=np.float32)
    pn = (P * P).sum(axis=0)
    for r in range(0, n, CHUNK):
        Zc = Z[:, r:r + CHUNK]
        # Squared distances to every prototype through one product, as a numpy user would write it.
        d2 = (Zc * Zc).sum(axis=0)[:, None] - 2.0 * (Zc.T @ P) + pn[None, :]
        A = np.exp(d2 * widths[None, :])
        S[r:r + CHUNK] = A @ OW[1:] + OW[0]
    V = S * weights[None, :]
    d = V.argmax(axis=1)
    best = V[np.arange(n), d]
    d = d.astype(np.uint8)
    d[best < thresholds[d]] = CLASSES
    return d.reshape(LINES, WIDTH)


def main():
    D = int(sys.argv[1])
    reps = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    rng = np.random.default_rng(1)
    X = rng.random((BANDS, WIDTH * LINES), dtype=np.float32)
    W, b, P, widths, OW = model(D, rng)
    weights = np.ones(CLASSES, dtype=np.float32)
    thresholds = np.full(CLASSES, 0.5, dtype=np.float32)
    execute_decide(X, W, b, P, widths, OW, weights, thresholds)
    for _ in range(reps):
        t = time.perf_counter()
        codes = execute_decide(X, W, b, P, widths, OW, weights, thresholds)
        print(time.perf_counter() - t, flush=True)
    assert codes.shape == (LINES, WIDTH)


if __name__ == "__main__":
    main()
