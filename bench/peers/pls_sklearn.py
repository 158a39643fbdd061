#!/usr/bin/python3
"""sklearn peer of bench_regression's partial-least-squares training: PLSRegression(n_components=LATENT,
scale=SCALE).fit on the very samples the benchmark trains with, one thread, and its predictions of the benchmark's
held-out samples.
Usage: pls_sklearn.py FOLDER SAMPLES HELD_OUT BANDS LATENT SCALE. FOLDER holds train.f32, train_y.f32 and
heldout.f32 (float32, sample after sample, BANDS values each; one target per sample), as the benchmark writes them.
Prints the seconds of the fit and writes the held-out predictions to FOLDER/predicted.f32."""
import os
import sys
import time

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
import numpy as np  # noqa: E402
from sklearn.cross_decomposition import PLSRegression  # noqa: E402


def load(folder, name, count, width):
    values = np.fromfile(os.path.join(folder, name + ".f32"), dtype=np.float32)
    # A short or stale file must fail the pair rather than be judged as another set.
    if values.size != count * width:
        sys.exit("%s: %d values, expected %d x %d" % (name, values.size, count, width))
    return values.reshape(count, width)


def main():
    folder, samples, held_out, bands = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    latent, scale = int(sys.argv[5]), sys.argv[6] == "1"
    X = load(folder, "train", samples, bands)
    y = load(folder, "train_y", samples, 1)
    Xt = load(folder, "heldout", held_out, bands)
    pls = PLSRegression(n_components=latent, scale=scale)
    start = time.perf_counter()
    pls.fit(X, y)
    print("%.6f" % (time.perf_counter() - start), flush=True)
    pls.predict(Xt).astype(np.float32).tofile(os.path.join(folder, "predicted.f32"))


if __name__ == "__main__":
    main()
