#!/usr/bin/python3
"""Writes MAT files of imported decisions with scipy.io.savemat for a 30 x 20 image and classifier classes
A, B, C: a good file and one of each refused kind."""
import struct
import sys

import numpy as np
from scipy.io import savemat

out = sys.argv[1]
W, L = 30, 20


def cell(*items):
    c = np.empty((1, len(items)), dtype=object)
    for i, v in enumerate(items):
        c[0, i] = v
    return c


decisions = (np.arange(W * L).reshape((W, L), order="F") % 5).astype(np.uint8)
savemat(out + "/good.mat", {"decision_list": cell("B", "A", "C"), "decisions": decisions})
savemat(out + "/nolist.mat", {"decisions": decisions})
savemat(out + "/notcell.mat", {"decision_list": "ABC", "decisions": decisions})
savemat(out + "/notstring.mat", {"decision_list": cell("A", np.array([[1.0]])), "decisions": decisions})
savemat(out + "/unknownname.mat", {"decision_list": cell("A", "Z"), "decisions": decisions})
savemat(out + "/nodecisions.mat", {"decision_list": cell("A")})
savemat(out + "/double.mat", {"decision_list": cell("A"), "decisions": decisions.astype(np.float64)})
savemat(out + "/swapped.mat", {"decision_list": cell("A"), "decisions": np.ascontiguousarray(decisions.T)})

# A list of three entries that states 2^26 of them: matio would allocate for them all before reading the first.
plain = open(out + "/good.mat", "rb").read()
dims = struct.pack("<iiii", 5, 8, 1, 3)
assert plain.count(dims) == 1
open(out + "/vastlist.mat", "wb").write(plain.replace(dims, struct.pack("<iiii", 5, 8, 1, 2**26)))
