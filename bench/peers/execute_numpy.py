#!/usr/bin/python3
"""numpy peer of the classifier's image path (execute + decide), on the sizes of bench_execute.

Same computation, same shapes, same value ranges: a 224-band pixel matrix of 640 x 512 pixels, an affine map to
D dimensions, an RBF layer of 50 prototypes for 5 classes, the operating point's weights, the arg-max and the
rejection against one threshold per class.

Written as a careful numpy user would: the pixels lie as the benchmark's do (pixel after pixel, each pixel's bands
together), and every chunk of 50000 pixels (the chunks of the classifier) is computed in place into buffers made
once, through matrix products and in-place element-wise steps; nothing of a chunk's size is allocated per chunk.

Usage: execute_numpy.py D [repetitions [MODEL PIXELS]]. Prints one line per repetition with the seconds it took;
the first, untimed run touches every buffer once, as a long-running process would have done. With MODEL and
PIXELS (float32 files bench_execute writes: the trained model's numbers, and the pixel matrix pixel after pixel)
it runs that model on those pixels instead of drawing both, and prints after the times the count of pixels of each
decision (the classes, then the rejected ones).
"""
import sys
import time

import numpy as np

WIDTH, LINES, BANDS, CLASSES, PER_CLASS, CHUNK = 640, 512, 224, 5, 10, 50000


def model(D, rng):
    K = CLASSES * PER_CLASS
    W = ((rng.random((BANDS, D), dtype=np.float32) - 0.5) * 0.1).astype(np.float32)
    b = np.zeros(D, dtype=np.float32)
    P = W.T @ rng.random((BANDS, K), dtype=np.float32) + b[:, None]  # D x K
    widths = np.full(K, -20.0, dtype=np.float32)
    OW = rng.random((K + 1, CLASSES), dtype=np.float32)
    return W, b, P, widths, OW


class Executor:
    """The buffers of one chunk and of the image's soft outputs, made once."""

    def __init__(self, n, W, b, P, widths, OW):
        self.W, self.b, self.widths = W, b, widths
        self.P2 = np.ascontiguousarray(-2.0 * P)  # D x K: the cross term's factor folded into the prototypes
        self.pn = (P * P).sum(axis=0)
        self.OWk, self.bias = np.ascontiguousarray(OW[1:]), OW[0].copy()
        D, K, C = W.shape[1], P.shape[1], OW.shape[1]
        self.Z = np.empty((CHUNK, D), dtype=np.float32)
        self.zn = np.empty(CHUNK, dtype=np.float32)
        self.A = np.empty((CHUNK, K), dtype=np.float32)
        self.S = np.empty((n, C), dtype=np.float32)
        self.d = np.empty(n, dtype=np.intp)

    def run(self, X, weights, thresholds):
        n = X.shape[0]
        S = self.S
        for r in range(0, n, CHUNK):
            p = min(CHUNK, n - r)
            Z, zn, A = self.Z[:p], self.zn[:p], self.A[:p]
            np.matmul(X[r:r + p], self.W, out=Z)
            Z += self.b
            # Squared distances |z|^2 - 2 z.p + |p|^2 through one product, then the activations, all in place.
            np.einsum("ij,ij->i", Z, Z, out=zn)
            np.matmul(Z, self.P2, out=A)
            A += zn[:, None]
            A += self.pn
            A *= self.widths
            np.exp(A, out=A)
            Sc = S[r:r + p]
            np.matmul(A, self.OWk, out=Sc)
            Sc += self.bias
        S *= weights
        d = self.d
        np.argmax(S, axis=1, out=d)
        best = np.take_along_axis(S, d[:, None], axis=1)[:, 0]
        codes = d.astype(np.uint8)
        codes[best < thresholds[codes]] = S.shape[1]
        return codes.reshape(LINES, WIDTH)


def read_model(path):
    """The numbers bench_execute writes: sizes, then each array with its first axis fastest."""
    v = np.fromfile(path, dtype=np.float32)
    bands, D, K, C = (int(x) for x in v[:4])
    at = 4

    def take(count, shape=None):
        nonlocal at
        a = v[at:at + count]
        at += count
        return np.ascontiguousarray(a.reshape(shape[::-1]).T) if shape else a.copy()

    W = take(bands * D, (bands, D))
    b = take(D)
    P = take(D * K, (D, K))
    widths = take(K)
    OW = take((K + 1) * C, (K + 1, C))
    weights = take(C)
    thresholds = take(C)
    assert at == v.size and bands == BANDS
    return W, b, P, widths, OW, weights, thresholds


def main():
    D = int(sys.argv[1])
    reps = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    if len(sys.argv) > 4:
        W, b, P, widths, OW, weights, thresholds = read_model(sys.argv[3])
        X = np.fromfile(sys.argv[4], dtype=np.float32).reshape(WIDTH * LINES, BANDS)
    else:
        rng = np.random.default_rng(1)
        X = rng.random((WIDTH * LINES, BANDS), dtype=np.float32)
        W, b, P, widths, OW = model(D, rng)
        weights = np.ones(CLASSES, dtype=np.float32)
        thresholds = np.full(CLASSES, 0.5, dtype=np.float32)
    executor = Executor(X.shape[0], W, b, P, widths, OW)
    executor.run(X, weights, thresholds)
    for _ in range(reps):
        t = time.perf_counter()
        codes = executor.run(X, weights, thresholds)
        print(time.perf_counter() - t, flush=True)
    assert codes.shape == (LINES, WIDTH)
    if len(sys.argv) > 4:
        for count in np.bincount(codes.ravel(), minlength=OW.shape[1] + 1):
            print(count)


if __name__ == "__main__":
    main()
