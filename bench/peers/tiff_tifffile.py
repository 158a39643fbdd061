#!/usr/bin/python3
"""tifffile peer of bench_cube's TIFF cube read. Usage: tiff_tifffile.py write PATH writes a 640 x 512 x 224 uint16
cube as a Cubert TIFF holds one (the bands as the samples of a pixel, one row per strip, uncompressed);
tiff_tifffile.py read PATH [repetitions] prints the seconds of each tifffile.imread of it, one per line."""
import sys
import time

import numpy as np
import tifffile

WIDTH, LINES, BANDS = 640, 512, 224


def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "write":
        rng = np.random.default_rng(5)
        cube = rng.integers(0, 4096, size=(LINES, WIDTH, BANDS), dtype=np.uint16)
        tifffile.imwrite(path, cube, planarconfig="contig", rowsperstrip=1, photometric="minisblack")
        return
    reps = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    for _ in range(reps):
        start = time.perf_counter()
        cube = tifffile.imread(path)
        print("%.6f" % (time.perf_counter() - start), flush=True)
        assert cube.shape == (LINES, WIDTH, BANDS)


if __name__ == "__main__":
    main()
