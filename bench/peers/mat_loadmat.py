#!/usr/bin/python3
"""scipy peer of bench_hotpaths' MAT cube read. Usage: mat_loadmat.py write PATH writes a 640 x 512 x 224 uint16
cube as variable "cube" (MAT v5, uncompressed); mat_loadmat.py read PATH [repetitions] prints the seconds of each
scipy.io.loadmat of it, one per line."""
import sys
import time

import numpy as np
import scipy.io

WIDTH, LINES, BANDS = 640, 512, 224


def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "write":
        rng = np.random.default_rng(4)
        cube = rng.integers(0, 4096, size=(WIDTH, LINES, BANDS), dtype=np.uint16)
        scipy.io.savemat(path, {"cube": cube}, do_compression=False)
        return
    reps = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    for _ in range(reps):
        start = time.perf_counter()
        m = scipy.io.loadmat(path)
        print("%.6f" % (time.perf_counter() - start), flush=True)
        assert m["cube"].shape == (WIDTH, LINES, BANDS)


if __name__ == "__main__":
    main()
