#!/usr/bin/env python3
"""Prints what a zipped point shapefile holds, read with python's zipfile and pyshp: each entry
(name, Unix mode, method, time), the part sizes, the dBase header, every record's raw cells, each
point, and the .prj. Usage: read_shapefile_zip.py ARCHIVE"""

import io
import struct
import sys
import zipfile

import shapefile

archive = zipfile.ZipFile(sys.argv[1])
parts = {}
for info in archive.infolist():
    mode = oct(info.external_attr >> 16)
    stamp = "%04d-%02d-%02dT%02d:%02d:%02d" % info.date_time
    print("entry", info.filename, mode, info.compress_type, info.create_system, stamp)
    parts[info.filename.rsplit(".", 1)[1]] = archive.read(info)

shp, shx, dbf = parts["shp"], parts["shx"], parts["dbf"]
print("sizes", len(shp), len(shx))
version, yy, mm, dd, count, header_len, record_len = struct.unpack("<BBBBIHH", dbf[:12])
print("dbf", "%02x" % version, 1900 + yy, mm, dd, count, header_len, record_len,
      "%02x" % dbf[29], "%02x" % dbf[header_len - 1], "%02x" % dbf[-1])
fields = []
at = 32
while dbf[at] != 0x0D:
    name = dbf[at:at + 11].rstrip(b"\0").decode()
    fields.append((name, chr(dbf[at + 11]), dbf[at + 16], dbf[at + 17]))
    at += 32
print("fields", " ".join("%s:%s:%d:%d" % f for f in fields))
for n in range(count):
    record = dbf[header_len + n * record_len:header_len + (n + 1) * record_len]
    offset = 1
    cells = []
    for name, kind, width, decimals in fields:
        raw = record[offset:offset + width].decode("utf-8")
        # Character cells without their padding; number and logical cells whole, in brackets.
        cells.append(name + "=" + (raw.rstrip(" ") if kind == "C" else "[" + raw + "]"))
        offset += width
    print("record", n + 1, "%02x" % record[0], "|".join(cells))

reader = shapefile.Reader(shp=io.BytesIO(shp), shx=io.BytesIO(shx), dbf=io.BytesIO(dbf))
print("shapeType", reader.shapeType, "count", len(reader))
for shape in reader.shapes():
    print("point", repr(shape.points[0][0]), repr(shape.points[0][1]))
print("prj", len(parts["prj"]), parts["prj"].decode())
