#!/usr/bin/env python3
"""Checks a confusion matrix exported in count mode against sklearn on the same samples.

Usage: confmat_sklearn.py pairs.txt export.txt
pairs.txt: one sample per line, "true class<TAB>decision" by name.
Exits non-zero with a message on the first difference.
"""
import sys

from sklearn.metrics import confusion_matrix


def main():
    with open(sys.argv[1]) as f:
        pairs = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    with open(sys.argv[2]) as f:
        rows = [line.split("\t") for line in f.read().split("\n")]
    names = [head.split(":", 1)[1] for head in rows[1][1:-1]]
    truth = [p[0] for p in pairs]
    decided = [p[1] for p in pairs]
    expected = confusion_matrix(truth, decided, labels=names)
    for r, name in enumerate(names):
        got = [float(v) for v in rows[2 + r][1:1 + len(names)]]
        if got != [float(v) for v in expected[r]]:
            print("row %s: %r, sklearn %r" % (name, got, list(expected[r])))
            sys.exit(1)
    print("ok %d samples" % len(pairs))


main()
