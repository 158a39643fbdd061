#!/usr/bin/python3
# Independent labelling of decision images with scipy.ndimage, 4-connected, for the segmenter tests.
# Input file: int32 width, height, minSize, mode (1 same decision joins, 2 any foreground joins), then 256
# foreground flags (uint8), then width*height decision bytes, row-major. Output: one line per kept object,
# in raster order of its first pixel: id top bottom left right area centroidRow centroidCol decision counts[21].
import sys
import numpy as np
from scipy import ndimage

CROSS = np.array([[0, 1, 0], [1, 1, 1], [0, 1, 0]])


def objects_of(mask):
    lab, n = ndimage.label(mask, structure=CROSS)
    out = []
    if n == 0:
        return out
    flat = lab.ravel()
    idx = np.arange(flat.size)
    sel = flat > 0
    first = np.full(n + 1, flat.size, dtype=np.int64)
    np.minimum.at(first, flat[sel], idx[sel])
    for k, sl in enumerate(ndimage.find_objects(lab), start=1):
        rows, cols = np.nonzero(lab[sl] == k)
        rows = rows + sl[0].start
        cols = cols + sl[1].start
        out.append((int(first[k]), rows, cols, lab == k))
    return out


def round_half_away(x):
    return np.float32(np.sign(x) * np.floor(np.abs(x) + np.float32(0.5)))


def main(path):
    raw = open(path, 'rb').read()
    w, h, min_size, mode = np.frombuffer(raw[:16], dtype='<i4')
    fg = np.frombuffer(raw[16:272], dtype=np.uint8)
    dec = np.frombuffer(raw[272:272 + w * h], dtype=np.uint8).reshape(h, w)
    isfg = fg[dec] == 1
    found = []
    if mode == 1:
        for d in np.unique(dec[isfg]):
            for f, rows, cols, m in objects_of(dec == d):
                found.append((f, rows, cols, int(d), m))
    else:
        for f, rows, cols, m in objects_of(isfg):
            found.append((f, rows, cols, -1, m))
    found.sort(key=lambda t: t[0])
    next_id = 1
    for f, rows, cols, d, m in found:
        area = rows.size
        if area < min_size:
            continue
        top = int(rows.min())
        counts = np.bincount(dec[m], minlength=256)[:21]
        if d < 0:
            d = int(np.argmax(counts))
        crow = top + int(round_half_away(np.float32(int((rows - top).sum())) / np.float32(area)))
        ccol = int(round_half_away(np.float32(int(cols.sum())) / np.float32(area)))
        print(next_id, top, int(rows.max()), int(cols.min()), int(cols.max()), area, crow, ccol, d,
              ' '.join(str(int(c)) for c in counts))
        next_id += 1


if __name__ == '__main__':
    main(sys.argv[1])
