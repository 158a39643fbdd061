#!/usr/bin/python3
"""Writes ENVI scenes with GDAL (every interleave, uint8/uint16/float32, shown under every rotation), the label
pictures painted on them as the view shows them, and what the training, valid training and test sets built from
them must hold, computed with numpy from the views: samples.json in the output folder."""
import json
import sys

import numpy as np
from osgeo import gdal

gdal.UseExceptions()
out = sys.argv[1]
rng = np.random.default_rng(7)
W, H, B = 7, 5, 6
CLASSES = ["A", "B", "C", "D"]
INCLUDED = {"A", "B", "D"}
SELECTED = [0, 2, 3, 5]
TEST_BANDS = [5, 1, 3]
MAX_VALID = 4000.0
TYPES = {"u8": (np.uint8, gdal.GDT_Byte), "u16": (np.uint16, gdal.GDT_UInt16), "f32": (np.float32, gdal.GDT_Float32)}

images = []
for rot in (0, 90, 180, 270):
    for inter in ("bip", "bil", "bsq"):
        for tname, (dtype, gtype) in TYPES.items():
            name = "r%d_%s_%s" % (rot, inter, tname)
            top = 255 if tname == "u8" else 5000
            cube = rng.integers(0, top + 1, size=(H, W, B)).astype(dtype)
            if tname == "f32":
                cube = cube + np.float32(0.25)
                cube[1, 2, 3] = np.float32(4000.0)
                cube[2, 4, 0] = np.float32(4000.5)
            ds = gdal.GetDriverByName("ENVI").Create("%s/%s.raw" % (out, name), W, H, B, gtype,
                                                     options=["INTERLEAVE=" + inter.upper()])
            for b in range(B):
                ds.GetRasterBand(b + 1).WriteArray(cube[:, :, b])
            ds = None
            view = np.rot90(cube, k=-(rot // 90), axes=(0, 1))
            labels = rng.integers(0, len(CLASSES) + 1, size=view.shape[:2]).astype(np.uint8)
            labels[rng.random(labels.shape) < 0.3] = 0
            labels.tofile("%s/%s.lab" % (out, name))
            images.append({"name": name, "rotation": rot, "width": int(view.shape[1]), "height": int(view.shape[0]),
                           "view": view, "labels": labels})

flags = {5: (True, False), 6: (True, True), 7: (False, True), 20: (True, False), 31: (False, True)}
for i, img in enumerate(images):
    img["test"], img["invalid"] = flags.get(i, (False, False))


def image_set(img):
    mask = img["labels"] != 0
    values = img["view"][mask].astype(np.float32)
    names = [CLASSES[v - 1] for v in img["labels"][mask]]
    return values, names


def assemble(rule, bands, valid_rule):
    names, data, labels, candidates = [], [], [], 0
    for img in images:
        if not rule(img):
            continue
        values, sample_names = image_set(img)
        present = [c for c in CLASSES if c in sample_names]
        for c in present:
            if c in INCLUDED and c not in names:
                names.append(c)
        candidates += sum(1 for n in sample_names if n in INCLUDED)
        for row, n in zip(values, sample_names):
            if n not in INCLUDED:
                continue
            picked = row[bands]
            if valid_rule and np.any(picked > MAX_VALID):
                continue
            data.extend(float(v) for v in picked)
            labels.append(names.index(n))
    return {"classNames": names, "data": data, "labels": labels,
            "samplesPerClass": [labels.count(k) for k in range(len(names))], "candidates": candidates}


training = lambda img: not img["test"] and not img["invalid"]
result = {
    "classes": CLASSES, "included": sorted(INCLUDED), "selected": SELECTED, "testBands": TEST_BANDS,
    "maxValid": MAX_VALID, "bands": B,
    "images": [{k: img[k] for k in ("name", "rotation", "width", "height", "test", "invalid")} for img in images],
    "training": assemble(training, SELECTED, False),
    "valid": assemble(training, SELECTED, True),
    "test": assemble(lambda img: img["test"], TEST_BANDS, False),
}
with open(out + "/samples.json", "w") as f:
    json.dump(result, f)
