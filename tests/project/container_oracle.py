#!/usr/bin/python3
"""Independent codec of the project container, from zlib, hashlib and a CRC-16/X.25 of its own.

decode KEYHEX IN OUT      writes the body to OUT, prints "flags=<n>"; exit 3 when the check fails
encode KEYHEX FLAGS IN OUT  writes a container with those flags (1 compress, 2 checksum, 4 digest) around IN
corrupt-payload KEYHEX OUT  a container whose digest is right but whose compressed payload is not zlib
"""
import hashlib
import os
import struct
import sys
import zlib


def crc16_x25(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    return crc ^ 0xFFFF


assert crc16_x25(b"123456789") == 0x906E


def key_bytes(keyhex):
    key = int(keyhex, 16)
    return [(key >> (8 * i)) & 0xFF for i in range(8)]


def scramble(block, k):
    out = bytearray(len(block))
    prev = 0
    for i, p in enumerate(block):
        prev = p ^ k[i % 8] ^ prev
        out[i] = prev
    return bytes(out)


def unscramble(block, k):
    out = bytearray(len(block))
    prev = 0
    for i, c in enumerate(block):
        out[i] = c ^ k[i % 8] ^ prev
        prev = c
    return bytes(out)


def encode(k, flags, body, raw_payload=None):
    if raw_payload is not None:
        payload = raw_payload
    elif flags & 1:
        payload = struct.pack(">I", len(body)) + (zlib.compress(body, 6) if body else b"")
    else:
        payload = body
    if flags & 2:
        integrity = struct.pack(">H", crc16_x25(payload))
    elif flags & 4:
        integrity = hashlib.sha1(payload).digest()
    else:
        integrity = b""
    block = os.urandom(1) + integrity + payload
    return b"VEXA01" + bytes([flags]) + scramble(block, k)


def decode(k, data):
    assert data[:6] == b"VEXA01", "prefix"
    flags = data[6]
    plain = unscramble(data[7:], k)[1:]
    if flags & 2:
        stored, = struct.unpack(">H", plain[:2])
        plain = plain[2:]
        ok = stored == crc16_x25(plain)
    elif flags & 4:
        ok = plain[:20] == hashlib.sha1(plain[20:]).digest()
        plain = plain[20:]
    else:
        ok = True
    if not ok:
        return flags, None
    if flags & 1:
        n, = struct.unpack(">I", plain[:4])
        plain = zlib.decompress(plain[4:]) if n else b""
        assert len(plain) == n, "stated length"
    return flags, plain


def main():
    cmd = sys.argv[1]
    k = key_bytes(sys.argv[2])
    if cmd == "decode":
        flags, body = decode(k, open(sys.argv[3], "rb").read())
        print("flags=%d" % flags)
        if body is None:
            sys.exit(3)
        open(sys.argv[4], "wb").write(body)
    elif cmd == "encode":
        body = open(sys.argv[4], "rb").read()
        open(sys.argv[5], "wb").write(encode(k, int(sys.argv[3]), body))
    elif cmd == "corrupt-payload":
        open(sys.argv[3], "wb").write(encode(k, 1 | 4, b"", raw_payload=struct.pack(">I", 100) + b"not a zlib stream"))
    else:
        sys.exit(2)


main()
