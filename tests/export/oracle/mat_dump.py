#!/usr/bin/python3
"""Dumps a MAT file as scipy.io reads it, as JSON on standard output.

Usage: mat_dump.py FILE. Every variable becomes a tree: numbers with their dtype, shape and values in
column-major order; char arrays with their shape and rows; cells with their elements; structs and objects with
their class name and fields. "whos" lists scipy.io.whosmat's (name, shape, class) rows. Exit 77 without scipy.
"""
import json
import sys

try:
    import numpy as np
    import scipy.io as sio
    from scipy.io.matlab import MatlabObject
except ImportError:
    sys.exit(77)


def tree(value):
    if isinstance(value, MatlabObject) or (isinstance(value, np.ndarray) and value.dtype.names):
        node = {"kind": "object" if isinstance(value, MatlabObject) else "struct",
                "shape": list(value.shape), "fields": list(value.dtype.names or [])}
        if isinstance(value, MatlabObject):
            node["classname"] = value.classname
        if value.size == 1:
            node["values"] = {f: tree(value[f].flat[0]) for f in value.dtype.names}
        return node
    if isinstance(value, np.ndarray) and value.dtype == object:
        return {"kind": "cell", "shape": list(value.shape),
                "items": [tree(v) for v in value.flatten(order="F")]}
    if isinstance(value, np.ndarray) and value.dtype.kind == "U":
        rows = ["".join(r) for r in value] if value.ndim == 2 else ["".join(value.flatten())]
        return {"kind": "char", "shape": list(value.shape), "rows": rows}
    if isinstance(value, np.ndarray):
        return {"kind": "num", "dtype": str(value.dtype), "shape": list(value.shape),
                "values": value.flatten(order="F").tolist()}
    return {"kind": "other", "repr": repr(value)}


def main():
    path = sys.argv[1]
    data = sio.loadmat(path, squeeze_me=False, chars_as_strings=False, struct_as_record=True)
    out = {"header": data["__header__"].decode("latin-1"),
           "whos": [[n, list(s), c] for n, s, c in sio.whosmat(path)],
           "vars": {k: tree(v) for k, v in data.items() if not k.startswith("__")}}
    json.dump(out, sys.stdout)


main()
