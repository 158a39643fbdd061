#!/usr/bin/python3
"""Reads a PNG with PIL; JSON on stdout: mode, size, text entries, the pixel values (palette indices for an
indexed image) line after line, and the palette as [r, g, b] entries. Exit 77 without PIL.

Usage: png_check.py FILE
"""
import json
import sys

try:
    from PIL import Image
except ImportError:
    sys.exit(77)

img = Image.open(sys.argv[1])
img.load()
palette = img.getpalette() or []
json.dump({"mode": img.mode, "size": list(img.size), "text": dict(img.text),
           "pixels": list(img.getdata()),
           "palette": [palette[i:i + 3] for i in range(0, len(palette), 3)]}, sys.stdout)
