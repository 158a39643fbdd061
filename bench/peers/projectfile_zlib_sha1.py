#!/usr/bin/python3
"""Peer of the project save in bench_projectfile: zlib at level 3 and SHA-1 of the compressed bytes, the work a
save of the same body cannot avoid.

Usage: projectfile_zlib_sha1.py BODY_FILE [repetitions]. Reads the body once, then prints one line per
repetition with the seconds that compress + hash took.
"""
import hashlib
import sys
import time
import zlib


def main():
    with open(sys.argv[1], "rb") as f:
        body = f.read()
    reps = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    for _ in range(reps):
        t = time.perf_counter()
        packed = zlib.compress(body, 3)
        hashlib.sha1(packed).digest()
        print(time.perf_counter() - t, flush=True)


if __name__ == "__main__":
    main()
