#!/usr/bin/python3
# numpy reference for the visualisation formulas and the value-to-index rule.
# Input: int32 width, height, bands, layout (1 BIP, 2 BIL, 3 BSQ), type (1 uint16, 2 float32), kind,
# then 4 x (bandStart, bandEnd), then the samples. float32 min, max follow the samples.
# Output (binary, to argv[2]): width*height float32 results, then width*height uint8 indices. Without arguments
# it reads tab-separated pairs of input and output paths from stdin, one a line.
import sys
import numpy as np


def main(src, dst):
    raw = open(src, 'rb').read()
    head = np.frombuffer(raw[:56], dtype='<i4')
    w, h, b, layout, typ, kind = (int(v) for v in head[:6])
    ranges = head[6:14].reshape(4, 2)
    dt = np.uint16 if typ == 1 else np.float32
    n = w * h * b
    data = np.frombuffer(raw[56:56 + n * np.dtype(dt).itemsize], dtype=dt)
    lo, hi = np.frombuffer(raw[56 + n * np.dtype(dt).itemsize:], dtype='<f4')[:2]
    if layout == 1:
        cube = data.reshape(h, w, b)
    elif layout == 2:
        cube = data.reshape(h, b, w).transpose(0, 2, 1)
    else:
        cube = data.reshape(b, h, w).transpose(1, 2, 0)
    sums = []
    for s, e in ranges:
        acc = np.zeros((h, w), dtype=np.float32)
        for band in range(s, e + 1):  # band by band, as the system adds them
            acc += cube[:, :, band].astype(np.float32)
        sums.append(acc)
    A, B, C, D = sums
    one = np.float32(1.0)
    with np.errstate(all='ignore'):
        r = {1: lambda: A.copy(),
             2: lambda: (A - B) / (A + B),
             3: lambda: one / A - one / B,
             4: lambda: A / B,
             5: lambda: (A - B) / (C + D),
             6: lambda: (A + B) / (C + D),
             7: lambda: (A - B) / np.sqrt(A + B),
             8: lambda: (A - B) / (C - B),
             9: lambda: A / (B * C),
             10: lambda: np.log10(one / A),
             11: lambda: A * (one / B - one / C)}[kind]().astype(np.float32)
        k = np.float32(251) / (hi - lo)
        c = np.float32(3) - (lo * np.float32(251)) / (hi - lo)
        inner = np.clip(np.floor(r * k + c), 3, 253)
    idx = np.where(np.isnan(r), 1, np.where(r < lo, 2, np.where(r > hi, 255, np.where(
        r == lo, 3, np.where(r == hi, 254, np.nan_to_num(inner))))))
    with open(dst, 'wb') as f:
        f.write(r.astype('<f4').tobytes())
        f.write(idx.astype(np.uint8).tobytes())


if __name__ == '__main__':
    if len(sys.argv) == 3:
        main(sys.argv[1], sys.argv[2])
    else:
        # One process for many cubes: a line "SRC DST" on stdin per cube, answered by "done" once DST is written.
        for line in sys.stdin:
            src, dst = line.rstrip('\n').split('\t')
            main(src, dst)
            print('done', flush=True)
