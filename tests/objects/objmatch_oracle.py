#!/usr/bin/env python3
"""Reference for the object confusion counts: greedy IoU matching of regions to detected objects.

Reads the cases written by the test (argv[1]) and prints, per case, the counts and the matched object of every
region (-2 no row, -1 not found). Arithmetic in float32 as the system does it.
"""
import sys

import numpy as np


def iou(region, box):
    x, y, w, h = region
    top, bottom, left, right = box
    # The region covers columns x .. x + w - 1 and rows y .. y + h - 1; the box is inclusive on all sides.
    ox = max(0, min(x + w - 1, right) - max(x, left) + 1)
    oy = max(0, min(y + h - 1, bottom) - max(y, top) + 1)
    inter = np.float32(ox) * np.float32(oy)
    if inter == 0:
        return np.float32(0)
    area = np.float32((bottom - top + 1) * (right - left + 1)) + np.float32(h * w) - inter
    return np.float32(inter / area)


def run(n, min_iou, rows, cols, regions, objects):
    counts = [0] * (n * (n + 6) + 6)
    B = n * (n + 3)
    nm = B + n + 2
    tot = B + 2 * (n + 2)
    matched = [False] * len(objects)
    result = []

    def col(d):
        return cols[d] if 0 <= d < len(cols) else -1

    for (x, y, w, h, cls) in regions:
        r = rows[cls] if 0 <= cls < len(rows) else -1
        if r < 0:
            result.append(-2)
            continue
        best, thr = -1, np.float32(min_iou)
        for j, (top, bottom, left, right, dec) in enumerate(objects):
            if matched[j]:
                continue
            v = iou((x, y, w, h), (top, bottom, left, right))
            if v > thr:
                best, thr = j, v
        row = r * (n + 3)
        result.append(best)
        if best < 0:
            for f in (row + n + 1, row + n + 2, nm + n + 1, tot + n + 1):
                counts[f] += 1
            continue
        matched[best] = True
        c = col(objects[best][4])
        fields = [row + n, row + n + 2, B + n + 1, B + n, tot + n, tot + n + 1]
        if c >= 0:
            fields += [row + c, B + c, tot + c]
        for f in fields:
            counts[f] += 1
    for j, o in enumerate(objects):
        if matched[j]:
            continue
        c = col(o[4])
        for f in [nm + n, tot + n] + ([nm + c, tot + c] if c >= 0 else []):
            counts[f] += 1
    return counts, result


def main():
    lines = open(sys.argv[1]).read().split("\n")
    i = 0
    out = []
    while i < len(lines):
        if not lines[i].startswith("C "):
            i += 1
            continue
        _, n, min_iou, nr, no = lines[i].split()
        n, nr, no = int(n), int(nr), int(no)
        rows = [int(v) for v in lines[i + 1].split()[1:]]
        cols = [int(v) for v in lines[i + 2].split()[1:]]
        regions = [tuple(int(v) for v in lines[i + 3 + k].split()[1:]) for k in range(nr)]
        objects = [tuple(int(v) for v in lines[i + 3 + nr + k].split()[1:]) for k in range(no)]
        counts, result = run(n, np.float32(float(min_iou)), rows, cols, regions, objects)
        out.append(" ".join(map(str, counts)) + " | " + " ".join(map(str, result)))
        i += 3 + nr + no
    print("\n".join(out))


main()
