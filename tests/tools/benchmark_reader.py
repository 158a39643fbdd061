"""Reader and writer of benchmark result files, from the file description alone (big-endian data stream)."""
import json
import math
import struct
import sys


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, fmt):
        v = struct.unpack_from('>' + fmt, self.data, self.pos)
        self.pos += struct.calcsize('>' + fmt)
        return v[0]

    def text(self):
        n = self.take('I')
        if n == 0xFFFFFFFF:
            return None
        s = self.data[self.pos:self.pos + n].decode('utf-16-be')
        self.pos += n
        return s

    def items(self, fmt):
        return [self.take(fmt) for _ in range(self.take('i'))]


def read(path):
    r = Reader(open(path, 'rb').read())
    out = {'magic': r.take('i'), 'version': r.take('h')}
    out['title'], out['subtitle'] = r.text(), r.text()
    out['tolerated'] = r.take('i')
    out['roi'], out['resampling'] = bool(r.take('B')), bool(r.take('B'))
    out['modelResampled'] = bool(r.take('B')) if out['version'] >= 4 else out['resampling']
    out['exposure'] = r.take('d')
    out['x'] = r.items('d')
    for name in ('raw', 'resampled', 'model'):
        out[name] = {'bands': r.items('i'), 'times': r.items('d'), 'dropped': r.items('i')}
    out['records'] = [dict(zip(('roiStart', 'rawBands', 'rawStart', 'rawStop', 'modelBands', 'resStart',
                                'resStop', 'error'),
                               (r.take('i'), r.take('i'), r.take('d'), r.take('d'), r.take('i'), r.take('d'),
                                r.take('d'), r.take('d'))))
                      for _ in range(r.take('i'))]
    out['errors'] = r.items('d')
    assert r.pos == len(r.data), 'trailing bytes'
    return out


def text(s):
    b = s.encode('utf-16-be')
    return struct.pack('>I', len(b)) + b


def items(fmt, values):
    return struct.pack('>i', len(values)) + b''.join(struct.pack('>' + fmt, v) for v in values)


def write_old(path, version, x=(20.0, 100.0)):
    """A version 1, 3 or 4 file: two steps (x values as given), one model record."""
    b = struct.pack('>ih', 0x0BB1BB41, version) + text('Old title') + text('Old sub')
    b += struct.pack('>i??', 5, True, True) + (struct.pack('>?', False) if version >= 4 else b'')
    b += struct.pack('>d', 12.5) + items('d', list(x))
    if version >= 3:
        for bands in ([21, 101], [20, 100], [20, 100]):
            b += items('i', bands) + items('d', [1.5, math.nan]) + items('i', [0, 9])
    else:
        b += items('i', [20, 100])
        for t in ([1.0, 2.0], [3.0, 4.0], [5.0, 6.0]):
            b += items('d', t)
        for d in ([1, 2], [3, 4], [5, 6]):
            b += items('i', d)
    b += struct.pack('>i', 1) + struct.pack('>iiddiddd', 3, 21, 400.0, 500.0, 20, 401.0, 499.0, 0.25)
    b += items('d', [0.25, math.nan])
    open(path, 'wb').write(b)


def plain(v):
    # JSON has no NaN: a failed step is null.
    if isinstance(v, float) and math.isnan(v):
        return None
    if isinstance(v, dict):
        return {k: plain(x) for k, x in v.items()}
    if isinstance(v, list):
        return [plain(x) for x in v]
    return v


if __name__ == '__main__':
    if sys.argv[1] == 'read':
        print(json.dumps(plain(read(sys.argv[2]))))
    else:
        write_old(sys.argv[3], int(sys.argv[2]), *([[float(v) for v in sys.argv[4:]]] if sys.argv[4:] else []))
