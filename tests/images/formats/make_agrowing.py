#!/usr/bin/env python3
"""Writes a synthetic multi-lens JPEG (PIL) with planted lens shifts into argv[1], and what registration and band
cutting must make of it, computed with numpy on the picture as decoded: the circular cross-correlation of each
lens's grey tile with the first one through numpy.fft, its first peak in column-major order, the origins, the
cube size and the uint8 BIP cube. Writes agrowing.json and expected/field.raw."""
import io
import json
import os
import sys

import numpy as np
from PIL import Image
from scipy import ndimage

out = sys.argv[1]
os.makedirs(os.path.join(out, "expected"), exist_ok=True)
rng = np.random.default_rng(113)
R, C, TW, TH = 2, 3, 96, 80
scene = ndimage.gaussian_filter(rng.uniform(0, 1, (TH, TW)), 3)
scene = 30 + 190 * (scene - scene.min()) / (scene.max() - scene.min())
planted = [(0, 0), (3, -2), (-4, 5), (0, 7), (6, 1), (-2, -3)]  # (dx, dy) per lens, lens 0 the reference
picture = np.zeros((R * TH, C * TW, 3))
for lens, (dx, dy) in enumerate(planted):
    i, j = divmod(lens, C)
    tile = np.roll(scene, (dy, dx), axis=(0, 1))
    picture[i * TH:(i + 1) * TH, j * TW:(j + 1) * TW] = np.stack([tile * 0.9, tile * 0.7 + 20, tile * 0.5 + 40], -1)
Image.fromarray(np.clip(picture, 0, 255).astype(np.uint8)).save(os.path.join(out, "field.jpg"), quality=95,
                                                                subsampling=0)
decoded = np.asarray(Image.open(os.path.join(out, "field.jpg")).convert("RGB")).astype(np.float64)
H, W = decoded.shape[:2]

groups = ["R650G550B450", "R700", "G530B470", "R720G560", "", "R740G540B460G530"]
ini = "[Agrowing]\ncam=\"%dx%d 640x480;%dx%d;%s\"\n" % (W, H, R, C, ",".join(groups))
open(os.path.join(out, "vexa.ini"), "w").write(ini)

origins, shifts = [], []
ref = None
for lens in range(R * C):
    i, j = divmod(lens, C)
    tile = decoded[i * TH:(i + 1) * TH, j * TW:(j + 1) * TW].sum(axis=2)
    f = np.fft.fft2(tile - tile.mean())
    if lens == 0:
        ref = np.conj(f)
        origins.append((0, 0))
        shifts.append((0, 0))
        continue
    corr = np.abs(np.fft.ifft2(f * ref))
    at = int(np.argmax(corr.flatten(order="F")))
    dy, dx = at % TH, at // TH
    dx = dx - TW if dx > TW // 2 else dx
    dy = dy - TH if dy > TH // 2 else dy
    shifts.append((dx, dy))
    origins.append((j * TW + dx, i * TH + dy))
mx, my = min(o[0] for o in origins), min(o[1] for o in origins)
if mx < 0 or my < 0:
    origins = [(x - mx, y - my) for x, y in origins]
cw = min((origins[i * C + j + 1][0] if j + 1 < C else W) - origins[i * C + j][0] for i in range(R) for j in range(C))
ch = min((origins[(i + 1) * C + j][1] if i + 1 < R else H) - origins[i * C + j][1] for i in range(R) for j in range(C))

bands = []  # (wavelength, lens, channel), stable in order of appearance
for lens, g in enumerate(groups):
    for k in range(0, len(g), 4):
        bands.append((float(g[k + 1:k + 4]), lens, "RGB".index(g[k])))
bands.sort(key=lambda b: b[0])
cube = np.stack([decoded[origins[lens][1]:origins[lens][1] + ch, origins[lens][0]:origins[lens][0] + cw, c]
                 for _, lens, c in bands], axis=-1)
cube.astype(np.uint8).tofile(os.path.join(out, "expected", "field.raw"))
json.dump(dict(planted=planted, shifts=shifts, origins=origins, width=cw, height=ch,
               wavelengths=[b[0] for b in bands]), open(os.path.join(out, "agrowing.json"), "w"))
