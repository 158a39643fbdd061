#!/usr/bin/python3
"""Fixture and checks of the object report files.

report_oracle.py make DIR         two ENVI cubes written by GDAL ("scene", band-interleaved by line, and "second",
                                  band-sequential; uint16, 4 bands with wavelengths) and their decision pictures
                                  decisions_<name>.raw (uint8, row-major; 0 bg, 1 fruit, 2 leaf).
report_oracle.py xlsx FILE DIR    reads the workbook with openpyxl and checks it cell by cell against numpy.
report_oracle.py xml FILE DIR     checks the document with xmllint and lxml against numpy.
The checks print the first difference and exit 1, or print "ok".

The expected objects: the fruit and leaf pixels joined 4-connected (scipy), in raster order of their first pixel,
every size kept, each named after its decision by the largest pixel count (fruit on ties, the lower index).
"""
import os
import re
import subprocess
import sys

import numpy as np
from osgeo import gdal

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from label_oracle import objects_of  # noqa: E402

W, H, B = 19, 13, 4
WAVELENGTHS = [450.5, 550.0, 650.25, 800.0]
IMAGES = {"scene": "BIL", "second": "BSQ"}
NAMES = ["bg", "fruit", "leaf"]


def decisions(name):
    d = np.zeros((H, W), np.uint8)
    if name == "scene":
        # An L of fruit whose box holds a separate leaf blob, a mixed object, a single pixel.
        d[1:9, 1:3] = 1
        d[7:9, 1:9] = 1
        d[2:5, 5:8] = 2
        d[3:6, 11:16] = 1
        d[5:8, 11:13] = 2
        d[11, 17] = 2
    else:
        d[2:6, 3:9] = 2
        d[9:12, 10:14] = 1
    return d


def make(out):
    gdal.UseExceptions()
    rng = np.random.default_rng(5)
    for name, inter in IMAGES.items():
        ds = gdal.GetDriverByName("ENVI").Create(os.path.join(out, name + ".raw"), W, H, B, gdal.GDT_UInt16,
                                                 options=["INTERLEAVE=" + inter])
        ds.SetMetadataItem("wavelength", "{" + ", ".join(str(w) for w in WAVELENGTHS) + "}", "ENVI")
        ds.SetMetadataItem("wavelength_units", "nm", "ENVI")
        for b in range(B):
            ds.GetRasterBand(b + 1).WriteArray(rng.integers(100, 4000, (H, W)).astype(np.uint16))
        ds = None
        decisions(name).tofile(os.path.join(out, "decisions_%s.raw" % name))


def cube(out, name):
    ds = gdal.Open(os.path.join(out, name + ".raw"))
    return ds.ReadAsArray().astype(np.float64)  # bands x lines x samples


def objects(name):
    d = decisions(name)
    found = []
    for first, rows, cols, m in objects_of(d > 0):
        counts = np.bincount(d[m], minlength=3)
        dec = 1 if counts[1] >= counts[2] else 2
        found.append((first, rows, cols, m, dec))
    found.sort(key=lambda t: t[0])
    return found


def measures(c, d, sel):
    px = c[:, sel]
    n = px.shape[1]
    mean = px.mean(axis=1)
    with np.errstate(invalid="ignore", divide="ignore"):
        std = px.std(axis=1, ddof=1) if n > 1 else np.full(B, np.nan)
    return n, mean, std, float((d[sel] == 1).sum() / n)


def fail(text):
    print(text)
    sys.exit(1)


def near(got, want, what):
    if want is None or (isinstance(want, float) and np.isnan(want)):
        if not (got is None or (isinstance(got, float) and np.isnan(got))):
            fail("%s: %r, want nan" % (what, got))
        return
    if got is None or abs(float(got) - want) > 1e-4 * max(1.0, abs(want)):
        fail("%s: %r, want %r" % (what, got, want))


def same(got, want, what):
    if got != want:
        fail("%s: %r, want %r" % (what, got, want))


def check_xlsx(path, out):
    import openpyxl
    ws = openpyxl.load_workbook(path).active
    same(ws.title, "Objects", "sheet name")

    def cell(r, c):  # 0-based as the system counts
        return ws.cell(row=r + 1, column=c + 1).value

    for (r, c), v in {(1, 0): "version", (1, 1): "Vantelor Vexa 5.1 (23-apr-2024)", (2, 0): "format",
                      (2, 1): "feature extraction", (1, 5): "Object location",
                      (1, 7): "Computed by object segmentation", (2, 5): "What is represented",
                      (2, 7): "All object pixels", (4, 0): "Image", (4, 1): "Object", (4, 2): "Bounding box",
                      (5, 0): "name", (5, 1): "name", (5, 2): "Column", (5, 3): "Row", (5, 4): "Width",
                      (5, 5): "Height", (4, 6): "Object", (5, 6): "decision", (4, 8): "Content",
                      (5, 8): "present", (5, 9): "pixels"}.items():
        same(cell(r, c), v, "cell (%d, %d)" % (r, c))
    # The spreadsheet layer stores the width with the padding of the format, as the file format counts it.
    if abs(ws.column_dimensions["A"].width - 20) > 1:
        fail("width of column 0: %r" % ws.column_dimensions["A"].width)
    # Blocks: mean spectrum at 11 (4 wide), std at 16 (4), class fraction at 21, object count at 23 (2),
    # circularity at 26 (3), moments at 30 (8), pixel count at 39.
    same([cell(3, c) for c in (11, 16, 21, 23, 26, 30, 39)],
         ["Mean spectrum", "Standard deviation", "Class fraction (fruit)", "Object count", "Circularity",
          "Shape moments", "Pixel count"], "block titles")
    same([cell(4, 10), cell(5, 10), cell(4, 15)], ["band index", "wavelength", "band index"], "band headers")
    same([cell(4, 11 + b) for b in range(B)], [1, 2, 3, 4], "band indices")
    for b in range(B):
        near(cell(5, 11 + b), WAVELENGTHS[b], "wavelength %d" % b)
    same([cell(4, 23), cell(4, 24)], ["COG inside", "BBox inside"], "object count header")
    same([cell(4, 26), cell(4, 27), cell(4, 28)], ["Circularity", "Area/Perimeter", "Perimeter"], "circularity")
    same([cell(4, 30 + k) for k in range(8)], ["h1", "h2", "h3", "h4", "h5", "h6", "h7", "Eigenvalue ratio"],
         "moment headers")
    same(cell(3, 15), None, "the gap column")

    row = 6
    for name in IMAGES:
        c, d = cube(out, name), decisions(name)
        objs = objects(name)
        for j, (first, rows, cols, m, dec) in enumerate(objs):
            x0, y0 = int(cols.min()), int(rows.min())
            same([cell(row, k) for k in range(7)],
                 [name, "obj%d" % (j + 1), x0 + 1, y0 + 1, int(cols.max()) - x0 + 1, int(rows.max()) - y0 + 1,
                  NAMES[dec]], "row %d identity" % row)
            # Each object's own pixels only, although boxes overlap.
            n, mean, std, frac = measures(c, d, m)
            for b in range(B):
                near(cell(row, 11 + b), mean[b], "row %d mean %d" % (row, b))
                near(cell(row, 16 + b), std[b], "row %d std %d" % (row, b))
            near(cell(row, 21), frac, "row %d class fraction" % row)
            # The pixel count is the last representation: it decides present and pixels.
            same(cell(row, 8), True, "row %d present" % row)
            same(cell(row, 9), n, "row %d pixels" % row)
            near(cell(row, 39), n, "row %d pixel count" % row)
            row += 1
    same(cell(row, 0), None, "row after the last object")
    print("ok")


def check_xml(path, out):
    from lxml import etree
    r = subprocess.run(["xmllint", "--noout", path], capture_output=True, text=True)
    if r.returncode != 0:
        fail("xmllint: " + r.stderr)
    raw = open(path, "rb").read()
    if not raw.startswith(b'<?xml version="1.0" encoding="UTF-8"?>'):
        fail("declaration: %r" % raw[:60])
    if b"\n    <location>" not in raw:
        fail("four-space indentation")
    root = etree.fromstring(raw)
    ns = root.nsmap[None]

    def q(tag):
        return "{%s}%s" % (ns, tag)

    same(root.tag, q("object_representation"), "root")
    same(list(root.attrib.items()), [("version", "Vantelor Vexa 5.1 (23-apr-2024)")], "root attributes")
    same(root.findtext(q("location")), "Computed by object segmentation", "location")
    same(root.findtext(q("what_is_represented")), "All object pixels", "what")
    reps = root.find(q("representations")).findall(q("representation"))
    same([list(e.attrib.keys()) for e in reps],
         [["index", "name", "type", "count"], ["index", "name", "type", "count"], ["index", "name", "type"],
          ["index", "name", "type"], ["index", "name"], ["index", "name"]], "header attribute order")
    same([e.get("type") for e in reps[:4]], ["mean_spectrum", "std_spectrum", "object_count",
                                             "foreground_pixel_count"], "types")
    waves = reps[0].find(q("wavelengths"))
    same(waves.get("units"), "nm", "units")
    same(waves.text, "".join("%g " % w for w in WAVELENGTHS), "wavelengths")
    images = root.find(q("images"))
    same(images.get("count"), "2", "image count")

    token = re.compile(r"^(-?inf|nan|-?\d+(\.\d+)?(e[-+]\d\d)?)$")

    def numbers(text):
        parts = text.split(" ")
        if parts[-1] != "":
            fail("values must each end in one space: %r" % text)
        for p in parts[:-1]:
            if not token.match(p) or ("%g" % float(p)) != p:
                fail("not a %%g number: %r" % p)
        return [float(p) for p in parts[:-1]]

    for (name, _), image, index in zip(IMAGES.items(), images.findall(q("image")), (1, 2)):
        same((image.get("index"), image.get("name")), (str(index), name), "image")
        c, d = cube(out, name), decisions(name)
        objs = objects(name)
        labels = np.zeros((H, W), bool)
        for o in objs:
            labels |= o[3]
        objects_el = image.find(q("objects"))
        same(objects_el.get("count"), str(len(objs)), "object count of " + name)
        for j, (el, (first, rows, cols, m, dec)) in enumerate(zip(objects_el.findall(q("object")), objs)):
            x0, y0 = int(cols.min()), int(rows.min())
            w, h = int(cols.max()) - x0 + 1, int(rows.max()) - y0 + 1
            same(list(el.attrib.items()), [("index", str(j + 1)), ("type", "computed"), ("name", "obj%d" % (j + 1)),
                                           ("bbox", "%d %d %d %d" % (x0 + 1, y0 + 1, w, h))], "object attributes")
            values = el.find(q("representations")).findall(q("representation"))
            # Every object pixel inside the box counts, also those of another object.
            inbox = np.zeros((H, W), bool)
            inbox[y0:y0 + h, x0:x0 + w] = labels[y0:y0 + h, x0:x0 + w]
            n, mean, std, _ = measures(c, d, inbox)
            same((values[0].get("present"), values[0].get("pixels")), ("true", str(n)), "mean attributes")
            for got, want in zip(numbers(values[0].text), mean):
                near(got, want, "xml mean")
            both = numbers(values[1].text)
            same(len(both), 2 * B, "std value count")
            for got, want in zip(both, list(std) + list(mean)):
                near(got, want, "xml std")
            same(list(values[2].attrib.keys()), ["index", "name"], "object count attributes")
            same(len(numbers(values[2].text)), 2, "object count values")
            same(values[3].text, "%g" % n, "pixel count")
            for e in values[4:]:
                same((list(e.attrib.keys()), e.text, len(e)), (["index", "name"], None, 0), "shape kinds")
    print("ok")


if __name__ == "__main__":
    mode = sys.argv[1]
    if mode == "make":
        make(sys.argv[2])
    elif mode == "xlsx":
        check_xlsx(sys.argv[2], sys.argv[3])
    else:
        check_xml(sys.argv[2], sys.argv[3])
    if mode == "make":
        print("ok")
