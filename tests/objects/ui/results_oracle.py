#!/usr/bin/python3
"""Checks the object results workbook with openpyxl against the objects scipy finds in the report fixture.

results_oracle.py FILE MASK IMAGE:STATUS:INDEX ...
MASK 2: fruit and leaf joined (decision by the largest count, fruit on ties) with their pixel counts per class;
MASK 1: only the ten columns and their headers are checked. Prints the first difference and exits 1, or "ok".
"""
import os
import sys

import numpy as np
import openpyxl

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from label_oracle import objects_of  # noqa: E402
from report_oracle import decisions  # noqa: E402


def fail(text):
    print(text)
    sys.exit(1)


def main(path, mask, images):
    wb = openpyxl.load_workbook(path)
    if wb.sheetnames != ["Images"]:
        fail("sheets %r" % wb.sheetnames)
    ws = wb["Images"]

    def cell(r, c):  # 0-based as the system counts
        return ws.cell(row=r + 1, column=c + 1).value

    want = {(1, 1): "version:", (1, 2): "Vantelor Vexa 5.1 (23-apr-2024)", (4, 3): "object", (4, 9): "object"}
    heads = ["index", "image name", "status", "index", "size", "col", "row", "width", "height", "decision"]
    for c, h in enumerate(heads):
        want[(5, c)] = h
    if mask == 2:
        want[(4, 10)] = "foreground classes"
        want[(5, 10)] = "1:fruit"
        want[(5, 11)] = "2:leaf"
    width = 12 if mask == 2 else 10
    for (r, c), v in want.items():
        if cell(r, c) != v:
            fail("cell %d,%d: %r, expected %r" % (r, c, cell(r, c), v))
    if ws.max_column != width:
        fail("%d columns, expected %d" % (ws.max_column, width))
    if abs(ws.column_dimensions["A"].width - 6) > 1 or abs(ws.column_dimensions["B"].width - 40) > 1:
        fail("column widths %r %r" % (ws.column_dimensions["A"].width, ws.column_dimensions["B"].width))

    row = 6
    for spec in images:
        name, status, index = spec.split(":")
        d = decisions(name)
        if mask == 1:
            # Each foreground class on its own: as many rows as objects of either class.
            count = sum(len(objects_of(d == k)) for k in (1, 2))
            for _ in range(count):
                if (cell(row, 0), cell(row, 1), cell(row, 2)) != (int(index), name, status):
                    fail("row %d: %r" % (row, [cell(row, c) for c in range(3)]))
                row += 1
            continue
        for j, (_, rows, cols, m) in enumerate(sorted(objects_of(d > 0), key=lambda o: o[0])):
            fruit = int(np.count_nonzero(d[m] == 1))
            leaf = int(np.count_nonzero(d[m] == 2))
            expected = [int(index), name, status, j + 1, rows.size, int(cols.min()) + 1, int(rows.min()) + 1,
                        int(cols.max() - cols.min()), int(rows.max() - rows.min()), 1 if fruit >= leaf else 2,
                        fruit, leaf]
            got = [cell(row, c) for c in range(12)]
            if got != expected:
                fail("row %d: %r, expected %r" % (row, got, expected))
            row += 1
    if ws.max_row > row:
        fail("%d rows, expected %d" % (ws.max_row, row))
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), sys.argv[3:])
