#!/usr/bin/python3
"""numpy peer of bench_cube's first load of an ENVI cube in a fresh process: numpy.fromfile of the data file, as
a user reads a headerless cube of known type.
Usage: envi_fromfile_numpy.py DATAFILE SAMPLES. Prints the seconds of the read; fails when the file holds another
number of uint16 samples."""
import sys
import time

import numpy as np


def main():
    path, samples = sys.argv[1], int(sys.argv[2])
    start = time.perf_counter()
    cube = np.fromfile(path, dtype="<u2")
    seconds = time.perf_counter() - start
    if cube.size != samples:
        sys.exit("%s: %d samples, expected %d" % (path, cube.size, samples))
    print("%.9f" % seconds, flush=True)


if __name__ == "__main__":
    main()
