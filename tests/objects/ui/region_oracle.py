#!/usr/bin/python3
"""Region sheets made and read with openpyxl.

region_oracle.py make DIR    good.xlsx (numbers, texts, a number as name, rounding), many.xlsx (305 regions of one
                             image) and one err_<case>.xlsx per parse error, its bad cell in the second data row.
region_oracle.py read FILE   the cells of the first sheet as JSON: {"sheets": [...], "cells": {"r,c": value},
                             "widthA": width}, rows and columns from 0.
"""
import json
import os
import sys

import openpyxl

HEADER = ["image name", "name", "column", "row", "width", "height", "class", "notes"]


def book(rows, title="whatever"):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = title
    ws.cell(row=2, column=1, value="version")
    ws.cell(row=3, column=1, value="format")
    ws.cell(row=3, column=2, value="regions")
    for c, h in enumerate(HEADER):
        ws.cell(row=6, column=c + 1, value=h)
    for r, values in enumerate(rows):
        for c, v in enumerate(values):
            if v is not None:
                ws.cell(row=7 + r, column=c + 1, value=v)
    return wb


GOOD = ["a", "r1", 3, 4, 5, 6, "fruit", "note 1"]

ERRORS = {
    "name_bool": (1, True),
    "column_rounded": (2, 0.4),
    "column_text": (2, "x1"),
    "row_missing": (3, None),
    "width_bool": (4, True),
    "height_negative": (5, -2),
    "class_number": (6, 3),
    "class_unknown": (6, "sky"),
}


def make(out):
    book([GOOD,
          ["a", 12, 0.5, "0", 2, 2, "leaf"],
          ["b", "rb", 1, 1, 1, 1, "Unknown", "n"],
          ["zzz", "x", 1, 1, 1, 1, "fruit"],
          [7, "after the end"]]).save(os.path.join(out, "good.xlsx"))
    book([["a", "o%d" % i, 1 + i, 1, 1, 1, "fruit"] for i in range(305)]).save(os.path.join(out, "many.xlsx"))
    book([]).save(os.path.join(out, "empty.xlsx"))
    for name, (col, value) in ERRORS.items():
        bad = list(GOOD)
        bad[col] = value
        book([GOOD, bad]).save(os.path.join(out, "err_%s.xlsx" % name))
    print("ok")


def read(path):
    wb = openpyxl.load_workbook(path)
    ws = wb.worksheets[0]
    cells = {}
    for row in ws.iter_rows():
        for c in row:
            if c.value is not None:
                cells["%d,%d" % (c.row - 1, c.column - 1)] = c.value
    print(json.dumps({"sheets": wb.sheetnames, "cells": cells, "widthA": ws.column_dimensions["A"].width}))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        read(sys.argv[2])
