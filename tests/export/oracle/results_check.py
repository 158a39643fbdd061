#!/usr/bin/python3
"""Checks a per-image results workbook with openpyxl against counts that numpy takes from the decision pictures.

Usage: results_check.py XLSX CLASSES FOREGROUND RAW:WIDTH:HEIGHT...
CLASSES is the number of the classifier's classes, FOREGROUND their foreground flags as 0/1 joined by ",", each
RAW a decision picture of one byte a pixel, row by row, in batch order. JSON on stdout: "mismatches" lists every
cell whose content differs from the oracle's ("" when all agree), "types" the Python types of the count cells.
Exit 77 without openpyxl or numpy.
"""
import json
import sys

try:
    import numpy as np
    import openpyxl
except ImportError:
    sys.exit(77)

book = openpyxl.load_workbook(sys.argv[1])
sheet = book["Images"]
C = int(sys.argv[2])
fg = [f == "1" for f in sys.argv[3].split(",")]
foreground = [k for k in range(C) if fg[k]]
mismatches = []
types = set()


def expect(row, col, value):
    got = sheet.cell(row=row + 1, column=col + 1).value
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        types.add(type(got).__name__)
    if got != value:
        mismatches.append("%s%d: %r != %r" % (openpyxl.utils.get_column_letter(col + 1), row + 1, got, value))


def addr(row, col):
    return "%s%d" % (openpyxl.utils.get_column_letter(col + 1), row + 1)


expect(1, 1, "version:")
expect(4, 2, "class names")
expect(5, 2, "class is foreground")
for k in range(C):
    expect(5, 3 + k, fg[k])
expect(4, C + 5, "background")
expect(4, C + 6, "foreground")
expect(9, 0, "index")
expect(9, 1, "image name")
for i, spec in enumerate(sys.argv[4:]):
    path, w, h = spec.split(":")
    d = np.fromfile(path, dtype=np.uint8).reshape(int(h), int(w))
    counts = [int((d == k).sum()) for k in range(C)]
    r = 10 + i
    expect(r, 0, i + 1)
    for k in range(C):
        expect(r, 3 + k, counts[k])
    expect(r, C + 5, sum(counts[k] for k in range(C) if not fg[k]))
    expect(r, C + 6, sum(counts[k] for k in foreground))
    for j, k in enumerate(foreground):
        expect(r, C + 8 + j, "=%s/%s" % (addr(r, 3 + k), addr(r, C + 6)))
widths = {k: v.width for k, v in sheet.column_dimensions.items() if v.width}
json.dump({"mismatches": "; ".join(mismatches), "types": sorted(types), "widthA": widths.get("A"),
           "widthB": widths.get("B")}, sys.stdout)
