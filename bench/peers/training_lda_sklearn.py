#!/usr/bin/python3
"""sklearn peer of bench_hotpaths' classifier training: LinearDiscriminantAnalysis(solver="lsqr").fit on the very
samples the benchmark trains with, one thread, judged on the benchmark's own held-out samples.
Usage: training_lda_sklearn.py FOLDER SAMPLES HELD_OUT BANDS [repetitions]. FOLDER holds train.f32 and heldout.f32
(float32, sample after sample, BANDS values each) with train.u8 and heldout.u8 (one class per sample), as the
benchmark writes them. Prints the seconds of each fit, one per line, then the accuracy on the held-out samples."""
import os
import sys
import time

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
import numpy as np  # noqa: E402
from sklearn.discriminant_analysis import LinearDiscriminantAnalysis  # noqa: E402


def load(folder, name, count, bands):
    X = np.fromfile(os.path.join(folder, name + ".f32"), dtype=np.float32)
    y = np.fromfile(os.path.join(folder, name + ".u8"), dtype=np.uint8)
    # A short or stale file must fail the pair rather than be judged as another set.
    if X.size != count * bands or y.size != count:
        sys.exit("%s: %d values and %d labels, expected %d x %d" % (name, X.size, y.size, count, bands))
    return X.reshape(count, bands), y


def main():
    folder, samples, held_out, bands = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    reps = int(sys.argv[5]) if len(sys.argv) > 5 else 1
    X, y = load(folder, "train", samples, bands)
    Xt, yt = load(folder, "heldout", held_out, bands)
    for _ in range(reps):
        lda = LinearDiscriminantAnalysis(solver="lsqr")
        start = time.perf_counter()
        lda.fit(X, y)
        print("%.6f" % (time.perf_counter() - start), flush=True)
    print("%.6f" % float((lda.predict(Xt) == yt).mean()), flush=True)


if __name__ == "__main__":
    main()
