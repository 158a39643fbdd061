#!/usr/bin/python3
"""Reads the scan-and-record test's files with the csv module and prints them as JSON:
  scan_record.py FOLDER NAME
{"date": first line, "blocks": {title: {key: value}}, "columns": [...], "rows": [[...]],
 "stage": {run: {"columns": [...], "rows": [[...]]}}}
Every value stays text, so that the test sees the numbers as written."""
import csv
import glob
import json
import os
import re
import sys

folder, name = sys.argv[1], sys.argv[2]
with open(os.path.join(folder, name + ".txt"), newline="") as f:
    text = f.read()
parts = text.split("\n\n")
out = {"date": parts[0], "blocks": {}}
for block in parts[1:4]:
    lines = block.split("\n")
    out["blocks"][lines[0]] = dict(line.split("\t") for line in lines[1:])
table = list(csv.reader("\n\n".join(parts[4:]).splitlines(), delimiter="\t"))
out["columns"] = table[0]
out["rows"] = table[1:]
out["stage"] = {}
for path in glob.glob(os.path.join(folder, name + "_stage_*.txt")):
    run = re.search(r"_stage_(\d+)\.txt$", path).group(1)
    with open(path, newline="") as f:
        rows = list(csv.reader(f, delimiter="\t"))
    out["stage"][run] = {"columns": rows[0], "rows": rows[1:]}
print(json.dumps(out))
