#!/usr/bin/env python3
"""Writes MAT files into argv[1] and lists them in cases.txt as "<file> <1|0>": 1 for the files scipy.io.savemat
writes (every kind of variable, compressed or not, versions 4 and 5), which must pass the size check, and 0 for
copies whose stated sizes were raised beyond what the file holds, which must not."""
import os
import struct
import sys
import zlib

import numpy as np
import scipy.io as sio
import scipy.sparse as sp

out = sys.argv[1]
cases = []


def cell(*items):
    c = np.empty((1, len(items)), dtype=object)
    for i, v in enumerate(items):
        c[0, i] = v
    return c


def save(name, variables, ok=True, **kw):
    path = os.path.join(out, name + ".mat")
    sio.savemat(path, variables, **kw)
    cases.append((name, ok))
    return open(path, "rb").read()


def write(name, data, ok):
    open(os.path.join(out, name + ".mat"), "wb").write(data)
    cases.append((name, ok))


people = np.zeros((2, 1), dtype=[("name", object), ("age", object)])
people[0, 0] = ("ann", np.array([[31.0]]))
people[1, 0] = ("bo", np.array([[7.0]]))
kinds = {
    "decision_list": cell("B", "A", "C"),
    "decisions": (np.arange(600).reshape((30, 20)) % 5).astype(np.uint8),
    "nested": cell(cell("x", np.arange(3, dtype=np.int16)), np.eye(2), ""),
    "people": people,
    "nofields": {},
    "text": "spectral",
    "wide": "\u00e9t\u00e9",
    "flags": np.array([[True, False, True]]),
    "complex": np.array([[1 + 2j, 3 - 4j]]),
    "sparse": sp.csc_matrix(np.array([[0, 2.5, 0], [1.0, 0, 0]])),
    "empty": np.zeros((0, 3)),
    "emptycell": np.empty((0, 0), dtype=object),
    "cube": np.arange(5 * 4 * 6, dtype=np.uint16).reshape((5, 4, 6)),
    "i64": np.array([[2**40, -3]], dtype=np.int64),
    "f32": np.linspace(0, 1, 7, dtype=np.float32),
}
for compressed in (False, True):
    save("kinds_" + ("z" if compressed else "u"), kinds, do_compression=compressed)
save("v4", {"m": np.arange(12.0).reshape(3, 4), "t": np.array([[1, 2]], dtype=np.uint8)}, format="4")

# A cell list of three entries that states 2^26 (uncompressed, and behind the inflate) or 2^31 - 1 entries.
plain = save("list_u", {"decision_list": cell("B", "A", "C")})
dims = struct.pack("<iiii", 5, 8, 1, 3)
assert plain.count(dims) == 1
write("list_u_huge", plain.replace(dims, struct.pack("<iiii", 5, 8, 1, 2**26)), False)
write("list_u_vast", plain.replace(dims, struct.pack("<iiii", 5, 8, 2**31 - 1, 2**31 - 1)), False)
packed = save("list_z", {"decision_list": cell("B", "A", "C")}, do_compression=True)
inner = zlib.decompress(packed[136:])
assert inner.count(dims) == 1
inner = inner.replace(dims, struct.pack("<iiii", 5, 8, 1, 2**26))
body = zlib.compress(inner)
write("list_z_huge", packed[:128] + struct.pack("<II", 15, len(body)) + body, False)

# A cell entry of 2^30 characters held in one byte; a structure of two elements stating 2^28 of them.
text = plain.replace(struct.pack("<iiii", 5, 8, 1, 1), struct.pack("<iiii", 5, 8, 1, 2**30), 1)
write("entry_chars", text, False)
records = save("people", {"people": people})
pdims = struct.pack("<iiii", 5, 8, 2, 1)
assert records.count(pdims) == 1
write("people_huge", records.replace(pdims, struct.pack("<iiii", 5, 8, 2, 2**28)), False)

# Dimension and name lists longer than the variable; a version 4 name and matrix longer than the file.
cube = save("cube", {"cube": kinds["cube"]})
cdims = struct.pack("<ii", 5, 12)
assert cube.count(cdims) == 1
write("cube_rank", cube.replace(cdims, struct.pack("<ii", 5, 0x7FFFFFF0)), False)
name = struct.pack("<I", 0x00040001) + b"cube"
assert cube.count(name) == 1
write("cube_name", cube.replace(name, struct.pack("<II", 1, 0x7FFFFFF0)), False)
v4 = open(os.path.join(out, "v4.mat"), "rb").read()
write("v4_name", v4[:16] + struct.pack("<i", 2**30) + v4[20:], False)
write("v4_rows", v4[:4] + struct.pack("<i", 2**30) + v4[8:], False)

# A dimension list of one byte: matio then reads the name from where the dimensions were.
whole_dims = cdims + struct.pack("<iiii", 5, 4, 6, 0)
assert cube.count(whole_dims) == 1
write("cube_dims_byte", cube.replace(whole_dims, struct.pack("<iiII", 5, 1, 1, 0x7FFFFFF0) + name), False)

# The same list marked as a function handle, which matio reads as a cell array too.
huge = plain.replace(dims, struct.pack("<iiii", 5, 8, 1, 2**26))
flags = struct.pack("<IIII", 6, 8, 1, 0)
write("function_huge", huge.replace(flags, struct.pack("<IIII", 6, 8, 16, 0), 1), False)

# A cell entry whose dimension list is empty, a name standing where its dimensions were.
entry = struct.pack("<iiiiii", 5, 8, 1, 1, 1, 0)
assert plain.count(entry) == 3
write("entry_no_dims", plain.replace(entry, struct.pack("<iiii", 5, 0, 1, 8) + b"entry\0\0\0", 1), False)

# A variable of no bytes, followed by what matio then reads as its header: a dimension list of 2^31 entries.
write("empty_variable", plain[:128] + struct.pack("<II", 14, 0) + struct.pack("<IIII", 6, 8, 6, 0)
      + struct.pack("<II", 5, 0x7FFFFFFC) + bytes(8), False)

# Cells of more than 32 KiB in a compressed variable: matio keeps an inflate state of about 40 KiB for each to
# read it later. A hundred pass; two thousand of them (80 MiB of states), deflated to a few bytes each, are
# refused.
zeros = np.zeros((1, 4100))
save("cells_z_large", {"decision_list": cell(*([zeros] * 100))}, do_compression=True)
many = save("cells_z_many", {"decision_list": cell(*([zeros] * 2000))}, ok=False, do_compression=True)
tight = zlib.compress(zlib.decompress(many[136:]), 9)
write("cells_z_many", many[:128] + struct.pack("<II", 15, len(tight)) + tight, False)
cases.pop(-2)

# Empty cells cost matio a variable each: 300000 of them, deflated into a few tens of kilobytes, are refused.
empties = save("cells_z_empty", {"decision_list": cell(*([np.zeros((0, 0))] * 300000))}, ok=False,
               do_compression=True)

def matrix(cls, parts, name=b"list"):
    """A variable of the given class whose parts are already encoded matrix elements."""
    padded = name + b"\0" * (-len(name) % 8)
    body = (struct.pack("<IIII", 6, 8, cls, 0) + struct.pack("<iiii", 5, 8, 1, len(parts)) +
            struct.pack("<II", 1, len(name)) + padded + b"".join(parts))
    return struct.pack("<II", 14, len(body)) + body


# A bare tag of no bytes is an empty cell to matio, but no part of a function handle: it reads those as variables of
# their own and loses the parts before a failed one.
letter = matrix(4, [struct.pack("<HH", 16, 1) + b"A\0\0\0"], name=b"")
bare = struct.pack("<II", 14, 0)
write("cell_bare_part", plain[:128] + matrix(1, [letter, bare]), True)
write("function_bare_part", plain[:128] + matrix(16, [letter, bare]), False)

# Sparse entries of a cell list, real and complex, compressed or not, as scipy writes them, pass. One that holds its
# row indices only makes matio take its column starts and values from the next cell's bytes, here a cell whose flags
# tag states 4 GiB less 9 bytes, for which it allocates 4 GiB.
sparse_pair = cell(sp.csc_matrix(np.array([[0, 2.5], [1.0, 0]])), sp.csc_matrix(np.array([[0, 1j], [1.0, 0]])))
for compressed in (False, True):
    save("cell_sparse_" + ("z" if compressed else "u"), {"decision_list": sparse_pair}, do_compression=compressed)


def entry(cls, dims, payload, flags_tag=8, flags_high=0, nzmax=0, named=True):
    """One cell entry: a matrix element of the class and dimensions, no name, the payload after it."""
    d = struct.pack("<II", 5, 4 * len(dims)) + b"".join(struct.pack("<I", x) for x in dims)
    d += b"\0" * (-len(d) % 8)
    body = (struct.pack("<III", 6, flags_tag, cls | flags_high) + struct.pack("<I", nzmax) + d +
            (struct.pack("<II", 1, 0) if named else b"") + payload)
    return struct.pack("<II", 14, len(body)) + body


def letter(c):
    return struct.pack("<HH", 16, 1) + c + b"\0\0\0"


def compressed_list(*entries):
    lst = matrix(1, list(entries), name=b"decision_list")
    body = zlib.compress(lst)
    return plain[:128] + struct.pack("<II", 15, len(body)) + body


odd = entry(0xFF, [1, 1, 1, 0], letter(b"A"), flags_tag=0xFFFFFFF7, flags_high=0xFFFFFF00, nzmax=0x400, named=False)
write("sparse_rows_only", compressed_list(entry(5, [2**24 + 1, 0], letter(b"B")), odd), False)

# A cell entry marked as an object whose flags stand under an int32 tag of 1 GiB: inflated, matio reads that tag
# as a dimension list and allocates 4 GiB for it.
obj = entry(3, [1, 3], struct.pack("<II", 9, 8) + struct.pack("<d", 1.0))
flags_tag = struct.pack("<II", 6, 8)
assert obj.count(flags_tag) == 1
write("object_flags_tag", compressed_list(obj.replace(flags_tag, struct.pack("<II", 5, 2**30))), False)

# A cell entry of text with no name tag, its data tag (a double) where the name belongs: matio then takes the
# double's bytes for a tag of 1 GiB of characters and allocates them.
text3 = entry(4, [1, 3, 1, 0], struct.pack("<II", 9, 8) + struct.pack("<d", 1.0), nzmax=1, named=False)
write("entry_without_name", plain[:128] + matrix(1, [text3], name=b"decision_list"), False)

# A sparse entry whose row indices stand under a tag of the matrix type and 17 bytes, compressed: matio reads the
# column starts' tag from the unpadded bytes after them, here one of 900 MB.
rows = struct.pack("<II", 14, 17) + struct.pack("<IIIII", 6, 8, 6, 0, 5) + struct.pack("<I", 900000000) + bytes(40)
write("sparse_rows_of_matrix_type", compressed_list(entry(5, [1, 1], rows), entry(4, [1, 1], letter(b"A"))), False)

# An empty text entry (1 x 3 x 1 x 0) whose data tag states 1 GiB: matio allocates what the tag states.
empty_text = entry(4, [1, 3, 1, 0], struct.pack("<II", 0, 0x3FF00000), nzmax=1)
write("empty_text_of_1g", plain[:128] + matrix(1, [empty_text], name=b"decision_list"), False)

# The same text entry with its name tag of the double type and a data tag after the double, as a name and data the
# rest of the check would take: matio takes the double's bytes for the data tag all the same.
named_double = entry(4, [1, 3, 1, 0], struct.pack("<II", 9, 8) + struct.pack("<d", 1.0) + struct.pack("<II", 4, 0),
                     nzmax=1, named=False)
write("entry_name_of_another_type", plain[:128] + matrix(1, [named_double], name=b"decision_list"), False)


def complex_sparse(values, real=False):
    """A complex 2 x 2 sparse cell entry of one value: whole row indices and column starts, the given real part,
    then a whole imaginary part; a real entry ends with the given values."""
    rows = struct.pack("<IIi", 5, 4, 0) + bytes(4)
    columns = struct.pack("<IIiii", 5, 12, 0, 1, 1) + bytes(4)
    if real:
        return entry(5, [2, 2], rows + columns + values, nzmax=1)
    imaginary = struct.pack("<II", 9, 8) + struct.pack("<d", 2.0)
    return entry(5, [2, 2], rows + columns + values + imaginary, flags_high=0x0800, nzmax=1)


# Real parts that are no whole number of a numeric type, each followed by a whole imaginary part: matio reads the
# imaginary part's tag from the real part's unpadded end, here from padding that states a double.
write("sparse_values_of_matrix_type",
      compressed_list(complex_sparse(struct.pack("<II", 14, 17) + bytes(17) + struct.pack("<I", 9) + bytes(3))),
      False)
write("sparse_values_of_odd_size",
      compressed_list(complex_sparse(struct.pack("<II", 9, 12) + bytes(12) + struct.pack("<I", 9))), False)

# The same values ending a real entry, a text entry after it, which matio then reads from their unpadded end.
letter_a = entry(4, [1, 1], letter(b"A"))
write("real_sparse_whole", compressed_list(complex_sparse(struct.pack("<II", 9, 8) + struct.pack("<d", 2.0), True),
                                           letter_a), True)
write("real_sparse_values_of_matrix_type",
      compressed_list(complex_sparse(struct.pack("<II", 14, 16) + bytes(16), True), letter_a), False)
write("real_sparse_values_of_odd_size",
      compressed_list(complex_sparse(struct.pack("<II", 9, 12) + bytes(16), True), letter_a), False)

with open(os.path.join(out, "cases.txt"), "w") as f:
    for n, ok in cases:
        f.write(f"{n} {1 if ok else 0}\n")
