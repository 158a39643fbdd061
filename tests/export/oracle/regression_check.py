#!/usr/bin/python3
"""Checks a regression results workbook with openpyxl against objects that scipy finds in the decision pictures.

Usage: regression_check.py SPEC.json
SPEC holds "xlsx", "vars" (the regression variable names), "linear" (per variable [band, factor]: the training set
makes the variable factor times that band of the spectrum) and "images" in batch order, each with "name",
"status", "hdr" and "raw" (its ENVI cube), "decisions" (one byte a pixel, row by row), "w", "h", "foreground" (the
decision values of foreground classes) and "points" ([x, y, [values]] in annotation order). Every foreground class
is labelled 4-connected on its own; an object's estimate is the linear rule on its mean spectrum. JSON on stdout:
"mismatches" lists every differing cell ("" when all agree), "rows" the object rows found. Exit 77 without openpyxl,
numpy, scipy or spectral.
"""
import json
import math
import sys

try:
    import numpy as np
    import openpyxl
    import scipy.ndimage
    import spectral.io.envi as envi
except ImportError:
    sys.exit(77)

spec = json.load(open(sys.argv[1]))
sheet = openpyxl.load_workbook(spec["xlsx"])["Images"]
names = spec["vars"]
V = len(names)
mismatches = []


def cell(row, col):
    return sheet.cell(row=row + 1, column=col + 1).value


def addr(row, col):
    return "%s%d" % (openpyxl.utils.get_column_letter(col + 1), row + 1)


def expect(row, col, value, tolerance=0.0):
    got = cell(row, col)
    if tolerance and isinstance(got, (int, float)) and not isinstance(got, bool) and value is not None:
        same = abs(got - value) <= tolerance * max(1.0, abs(value))
    else:
        same = got == value and isinstance(got, (str, bool)) == isinstance(value, (str, bool))
    if not same:
        mismatches.append("%s: %r != %r" % (addr(row, col), got, value))


expect(1, 1, "version:")
for c, text in enumerate(["index", "image name", "status", "index", "size", "mincol", "maxcol", "minrow", "maxrow"]):
    expect(5, c, text)
expect(4, 3, "object")
expect(4, 9, "true reg.val.")
expect(4, V + 9, "estimated reg.output")
expect(4, 2 * V + 10, "confidences")
for v, name in enumerate(names):
    expect(5, 9 + v, name)
    expect(5, V + 9 + v, name)

row = 6
for i, image in enumerate(spec["images"]):
    cube = np.asarray(envi.open(image["hdr"], image["raw"]).load(), dtype=np.float64)
    d = np.fromfile(image["decisions"], dtype=np.uint8).reshape(image["h"], image["w"])
    objects = []
    for k in image["foreground"]:
        labels, n = scipy.ndimage.label(d == k)
        for o, box in enumerate(scipy.ndimage.find_objects(labels)):
            mask = labels == o + 1
            objects.append((box[0].start, box[1].start, box[0].stop - 1, box[1].stop - 1, mask))
    # The sheet's object order is the segmenter's; the oracle pairs rows with its objects by their boxes.
    rows = {}
    while cell(row, 0) == i + 1:
        rows[(cell(row, 7), cell(row, 5))] = row
        row += 1
    if len(rows) != len(objects):
        mismatches.append("image %d: %d object rows != %d objects" % (i + 1, len(rows), len(objects)))
    for top, left, bottom, right, mask in objects:
        r = rows.get((top, left))
        if r is None:
            mismatches.append("image %d: no row for the object at column %d, row %d" % (i + 1, left, top))
            continue
        expect(r, 1, image["name"])
        expect(r, 2, image["status"])
        expect(r, 4, int(mask.sum()))
        expect(r, 6, right)
        expect(r, 8, bottom)
        truth = None
        for x, y, values in image["points"]:
            if left <= x <= right and top <= y <= bottom:
                truth = values
        mean = cube[mask].mean(axis=0)
        for v, (band, factor) in enumerate(spec["linear"]):
            expect(r, 9 + v, None if truth is None else truth[v])
            expect(r, V + 9 + v, factor * mean[band], 1e-4)
        expect(r, 2 * V + 9, None)
        confidence = cell(r, 2 * V + 10)
        if not isinstance(confidence, float) or not math.isfinite(confidence):
            mismatches.append("%s: confidence %r" % (addr(r, 2 * V + 10), confidence))
if cell(row, 0) is not None:
    mismatches.append("%s: row after the last object holds %r" % (addr(row, 0), cell(row, 0)))
widths = {k: v.width for k, v in sheet.column_dimensions.items() if v.width}
json.dump({"mismatches": "; ".join(mismatches), "rows": row - 6, "widthA": widths.get("A"),
           "widthB": widths.get("B")}, sys.stdout)
