#!/usr/bin/python3
"""sklearn peer of bench_hotpaths' classifier training: LinearDiscriminantAnalysis(solver="lsqr").fit on 100,000
samples of 224 bands in 5 Gaussian classes (centres 2000 +- 300, spread 150, as the benchmark's set), one thread.
Usage: training_lda_sklearn.py [repetitions]. Prints the seconds of each fit, one per line, then the accuracy on
20,000 held-out samples."""
import os
import sys
import time

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
import numpy as np  # noqa: E402
from sklearn.discriminant_analysis import LinearDiscriminantAnalysis  # noqa: E402

SAMPLES, HELD_OUT, BANDS, CLASSES = 100000, 20000, 224, 5


def samples(rng, centres, n):
    labels = np.arange(n) % CLASSES
    return (centres[labels] + 150.0 * rng.standard_normal((n, BANDS))).astype(np.float32), labels


def main():
    reps = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    rng = np.random.default_rng(7)
    centres = 2000.0 + 300.0 * rng.standard_normal((CLASSES, BANDS))
    X, y = samples(rng, centres, SAMPLES)
    Xt, yt = samples(rng, centres, HELD_OUT)
    for _ in range(reps):
        lda = LinearDiscriminantAnalysis(solver="lsqr")
        start = time.perf_counter()
        lda.fit(X, y)
        print("%.6f" % (time.perf_counter() - start), flush=True)
    print("%.6f" % float((lda.predict(Xt) == yt).mean()), flush=True)


if __name__ == "__main__":
    main()
