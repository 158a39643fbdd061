#!/usr/bin/env python3
"""Checks a confusion-matrix text export against numpy.

Usage: confmat_oracle.py spec.json export.txt
spec.json: {"counts": rows of true classes (data order), "classes": names, "display": names, "rates": bool}
Exits non-zero with a message on the first difference.
"""
import csv
import json
import sys

import numpy as np


def fail(message):
    print(message)
    sys.exit(1)


def close(text, value):
    got = float(text)
    if np.isnan(value):
        return np.isnan(got)
    return abs(got - value) <= 1e-5 * max(1.0, abs(value))


def main():
    with open(sys.argv[1]) as f:
        spec = json.load(f)
    with open(sys.argv[2], newline="") as f:
        raw = f.read()
    rows = list(csv.reader(raw.split("\n"), delimiter="\t"))

    counts = np.array(spec["counts"], dtype=float)
    order = [spec["classes"].index(name) for name in spec["display"]]
    shown = counts[np.ix_(order, order)]
    n = len(order)
    true_counts = shown.sum(axis=1)
    decision_counts = shown.sum(axis=0)
    rates = shown / true_counts[:, None]
    class_error = 1.0 - np.diag(shown) / true_counts
    precision = np.diag(shown) / decision_counts

    if rows[0] != ["", "Decisions"]:
        fail("first line %r" % rows[0])
    heads = ["%d:%s" % (i + 1, name) for i, name in enumerate(spec["display"])]
    tail = "Class error" if spec["rates"] else "True sample count"
    if rows[1] != [""] + heads + [tail]:
        fail("head line %r" % rows[1])
    for r in range(n):
        line = rows[2 + r]
        if line[0] != heads[r]:
            fail("row label %r" % line[0])
        body = rates[r] if spec["rates"] else shown[r]
        for c in range(n):
            if not close(line[1 + c], body[c]):
                fail("cell %d,%d: %s against %r" % (r, c, line[1 + c], body[c]))
        last = class_error[r] if spec["rates"] else true_counts[r]
        if not close(line[1 + n], last):
            fail("row %d end: %s against %r" % (r, line[1 + n], last))
    bottom = rows[2 + n]
    if len(rows) != 3 + n:
        fail("%d lines" % len(rows))
    values = precision if spec["rates"] else decision_counts
    for c in range(n):
        if not close(bottom[1 + c], values[c]):
            fail("bottom %d: %s against %r" % (c, bottom[1 + c], values[c]))
    if spec["rates"]:
        if bottom[n + 2] != "Mean error" or not close(bottom[n + 1], class_error.mean()):
            fail("mean line %r (numpy %r)" % (bottom, class_error.mean()))
    else:
        if bottom[n + 2] != "Total sample count" or bottom[n + 1] != str(int(counts.sum())):
            fail("total line %r" % bottom)
    if raw.endswith("\n"):
        fail("newline after the last line")
    print("ok")


main()
