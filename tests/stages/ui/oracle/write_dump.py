#!/usr/bin/env python3
"""Writes stage acceptance-test dumps ("recording.dat") as the toolkit's data stream of version 18 lays them out,
from the description of the format alone: big-endian numbers, texts as a byte count and UTF-16BE, maps as a count
and their pairs, variants as type, null flag and value, pictures as a flag (0: none).

usage: write_dump.py <folder> <version> [magic] [png]   (png: the first record carries a 3 x 2 picture)"""
import os
import struct
import sys
import zlib


def i32(v):
    return struct.pack('>i', v)


def u32(v):
    return struct.pack('>I', v)


def f64(v):
    return struct.pack('>d', v)


def text(s):
    data = s.encode('utf-16-be')
    return u32(len(data)) + data


def png(width, height):
    """A grey PNG, each row a filter byte and its samples."""
    def chunk(kind, body):
        return u32(len(body)) + kind + body + u32(zlib.crc32(kind + body) & 0xFFFFFFFF)
    rows = b''.join(b'\0' + bytes((x * 80 + y * 40) % 256 for x in range(width)) for y in range(height))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 0, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))


def variant(v):
    if isinstance(v, bool):
        return u32(1) + b'\0' + (b'\1' if v else b'\0')
    if isinstance(v, int):
        return u32(2) + b'\0' + i32(v)
    if isinstance(v, float):
        return u32(6) + b'\0' + f64(v)
    return u32(10) + b'\0' + text(v)


def dump(version, magic=0x8B6B09CB, picture=False):
    out = struct.pack('>I', magic) + struct.pack('>H', version)
    out += i32(5) + text('1234') + text('MV.C NIR') + text('A/7') + text('night shift')
    if version >= 3:
        params = {'exposure': 2.5, 'speed': 40.0}
        out += i32(10) + u32(len(params))
        for k in sorted(params):
            out += text(k) + f64(params[k])
    if version >= 4:
        values = {'operator': 'JD', 'runs': 3, 'passed': True}
        out += u32(len(values))
        for k in sorted(values):
            out += text(k) + variant(values[k])
    for r in range(2):  # two image records: four numbers, a level and no picture
        out += b''.join(i32(10 * r + n) for n in range(4)) + f64(0.5 + r)
        out += i32(1) + png(3, 2) if picture and r == 0 else i32(0)
    out += f64(1.25) + f64(2.5) + i32(7) + i32(0) + i32(0)
    for m in range(3):  # three result maps keyed by step number
        entries = {3 + m: 'ok %d' % m, 9: 'speed'} if m == 0 else {}
        out += u32(len(entries))
        for k in sorted(entries):
            out += i32(k) + text(entries[k])
    if version >= 2:
        steps = [3, 9, 11]
        out += u32(len(steps)) + b''.join(i32(s) for s in steps)
    return out


def main():
    folder, version = sys.argv[1], int(sys.argv[2])
    magic = int(sys.argv[3], 16) if len(sys.argv) > 3 and sys.argv[3] else 0x8B6B09CB
    picture = len(sys.argv) > 4 and sys.argv[4] == 'png'
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, 'recording.dat'), 'wb') as f:
        f.write(dump(version, magic, picture))


if __name__ == '__main__':
    main()
