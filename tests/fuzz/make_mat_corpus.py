#!/usr/bin/python3
# Seeds of the MAT variable listing harness, written by scipy: /usr/bin/python3 tests/fuzz/make_mat_corpus.py <folder>.
import os
import struct
import sys
import numpy as np
import scipy.io
import scipy.sparse

out = sys.argv[1]
os.makedirs(out, exist_ok=True)

def save(name, variables, **kw):
    scipy.io.savemat(os.path.join(out, name), variables, **kw)

cube = np.arange(4 * 3 * 5, dtype=np.uint16).reshape(4, 3, 5)
wl = np.array([[450.0, 500.0, 550.0, 600.0, 650.0]])
save('cube-and-wavelengths', {'cube': cube, 'wl': wl})
save('cube-and-wavelengths-compressed', {'cube': cube, 'wl': wl}, do_compression=True)
save('cube-single-column-wavelengths', {'cube': cube.astype(np.float32), 'wl': wl.T.astype(np.float32)})
save('vectors-of-three-classes', {'d': np.ones((1, 5)), 's': np.ones((5, 1), np.float32),
                                   'i': np.arange(5, dtype=np.int32)})
save('cell-sparse-struct-char', {'c': np.array([[1.0], 'text'], dtype=object),
                                 'sp': scipy.sparse.csc_matrix(np.eye(3)),
                                 'st': {'a': np.ones(2), 'b': 'x'}, 'ch': 'letters'})
save('empty-complex-logical', {'e': np.zeros((0, 0)), 'z': np.ones((2, 2)) * (1 + 2j),
                               'b': np.array([[True, False]])})
save('integer-classes', {n: np.ones((2, 2, 2), t) for n, t in
                         [('i8', np.int8), ('u8', np.uint8), ('i16', np.int16), ('u32', np.uint32),
                          ('i64', np.int64), ('u64', np.uint64)]})
save('long-name', {'a_variable_name_longer_than_the_column': np.ones((2, 3, 4))}, long_field_names=True)
save('version4', {'cube': np.ones((2, 3, 4)).reshape(2, 12), 'wl': wl}, format='4')

# scipy writes no function handles; matio reads one as a cell array of its parts, so a cell list marked as one.
save('function-handle-of-two-parts', {'c': np.array([[np.ones((1, 1)), 'text']], dtype=object)})
path = os.path.join(out, 'function-handle-of-two-parts')
data = open(path, 'rb').read()
flags = struct.pack('<IIII', 6, 8, 1, 0)
assert data.count(flags) == 1
open(path, 'wb').write(data.replace(flags, struct.pack('<IIII', 6, 8, 16, 0)))
