#!/usr/bin/python3
"""Decodes a run-time pipeline file on its own: line breaks stripped, the extra "=" after the Base64 encoding
cut, Base64 decoded, the 12-byte outer header read, the image decrypted with AES-256-ECB under the given key
(zero-padded to 32 bytes) and parsed into its node tables, pool and header list. JSON on stdout: the outer
header, the plain header, the header list, and every node with its table entries and its data (numbers for
matrices and vectors, column after column; text for texts). Exit 77 without python3-cryptography or numpy.

Usage: vpl_decode.py FILE KEY
"""
import base64
import json
import struct
import sys

try:
    import numpy as np
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
except ImportError:
    sys.exit(77)

path, key = sys.argv[1], sys.argv[2].encode("latin-1")
raw = open(path, "rb").read()
text = raw.replace(b"\r\n", b"")
out = {"characters": len(raw), "crlf": raw.count(b"\r\n"), "endsWithBreak": raw.endswith(b"\r\n"),
       "lineLengths": [len(x) for x in raw.split(b"\r\n")]}
head = base64.b64decode(text[:16])
magic, S, P = struct.unpack("<iii", head)
A = 4 * ((12 + P + 2) // 3)
out["base64Length"] = A
out["extraPadding"] = text[A:].decode()
blob = base64.b64decode(text[:A], validate=True)
assert len(blob) == 12 + P, (len(blob), P)
k = (key.split(b"\0")[0][:32]).ljust(32, b"\0")
plain = Cipher(algorithms.AES(k), modes.ECB()).decryptor().update(blob[12:])
out.update({"magic": magic, "S": S, "P": P, "padding": plain[S:].decode("latin-1")})
m, v, N, U, H = struct.unpack_from("<iiiii", plain, 0)
assert S == 4 * (8 + 2 * U + 12 * N + H)
pool = plain[32:32 + 8 * U]
header = list(struct.unpack_from("<%di" % H, plain, 32 + 8 * U))
tables = np.frombuffer(plain, dtype="<i4", count=12 * N, offset=32 + 8 * U + 4 * H).reshape(12, N)
out.update({"plainMagic": m, "plainVersion": v, "N": N, "U": U, "H": H, "header": header})

# int32 and float64 vectors share a type: the codes of the run-time say which is which.
INT_CODES = {10601, 505202, 504102, 760114}
nodes = []
for i in range(N):
    t, code, parent, sib, first, last, off, size, d1, d2, ism, ld = (int(x) for x in tables[:, i])
    node = {"id": i, "type": t, "code": code, "parent": parent, "next": sib, "first": first, "last": last,
            "offset": off, "size": size, "d1": d1, "d2": d2, "matrix": ism, "leading": ld}
    data = pool[8 * off:8 * (off + size)]
    if t == 4:
        node["text"] = data[:d1].decode("latin-1")
        node["zeroAfter"] = data[d1] == 0
    elif t == 3 and code in INT_CODES:
        node["values"] = np.frombuffer(data, "<i4", count=d1).tolist()
    elif t == 3:
        node["values"] = np.frombuffer(data, "<f8", count=d1).tolist()
    elif t == 7:
        node["values"] = np.frombuffer(data, "<f4", count=d1).astype(float).tolist()
    elif t in (2, 6):
        a = np.frombuffer(data, "<f8" if t == 2 else "<f4", count=d1 * d2).reshape((d1, d2), order="F")
        node["values"] = a.astype(float).flatten(order="F").tolist()
    nodes.append(node)
out["nodes"] = nodes
json.dump(out, sys.stdout)
