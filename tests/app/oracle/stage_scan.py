#!/usr/bin/python3
"""The stage scan's oracle: check DIR NAME opens the recorded scan NAME (.hdr/.vnf) with GDAL, prints its size
as "S x L x B" and then the header's comment lines that begin with ";Stage". The played cube comes from the
recording oracle (tests/live/oracle/record_scene.py write DIR)."""
import sys

from osgeo import gdal

gdal.UseExceptions()
folder, name = sys.argv[1], sys.argv[2]
g = gdal.Open(folder + "/" + name + ".vnf")
print("%d x %d x %d" % (g.RasterXSize, g.RasterYSize, g.RasterCount))
for line in open(folder + "/" + name + ".hdr"):
    if line.startswith(";Stage"):
        print(line.rstrip("\n"))
