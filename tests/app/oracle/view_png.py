#!/usr/bin/env python3
"""Prints format and size of a picture as PIL reads it: "PNG 640 480"."""
import sys

from PIL import Image

with Image.open(sys.argv[1]) as picture:
    print(picture.format, picture.size[0], picture.size[1])
