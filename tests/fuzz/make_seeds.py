#!/usr/bin/env python3
"""Writes the binary seeds of the fuzz targets into tests/fuzz/corpus/<target>/.

The text seeds (GeoJSON, CSV) are written by hand; these are made here so that what they hold
stays readable. Run it again after changing it and commit what it writes.
"""
import io
import struct
import zipfile
import zlib
from pathlib import Path

CORPUS = Path(__file__).resolve().parent / "corpus"

SQUARE = [(-75.0, 45.0), (-75.0, 45.5), (-74.5, 45.5), (-74.5, 45.0), (-75.0, 45.0)]
HOLE = [(-74.9, 45.1), (-74.6, 45.1), (-74.6, 45.4), (-74.9, 45.4), (-74.9, 45.1)]


def bbox(points):
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return min(xs), min(ys), max(xs), max(ys)


def polygon_content(rings, shape_type=5):
    points = [p for ring in rings for p in ring]
    parts, start = [], 0
    for ring in rings:
        parts.append(start)
        start += len(ring)
    out = struct.pack("<i4d2i", shape_type, *bbox(points), len(rings), len(points))
    out += struct.pack(f"<{len(parts)}i", *parts)
    return out + b"".join(struct.pack("<2d", *p) for p in points)


def shp(contents, shape_type=5):
    records = b"".join(
        struct.pack(">2i", n + 1, len(c) // 2) + c for n, c in enumerate(contents))
    header = struct.pack(">7i", 9994, 0, 0, 0, 0, 0, (100 + len(records)) // 2)
    header += struct.pack("<2i8d", 1000, shape_type, *bbox(SQUARE), 0, 0, 0, 0)
    return header + records


def shp_seeds():
    square = shp([polygon_content([SQUARE])])
    return {
        "square.shp": square,
        "holed.shp": shp([polygon_content([SQUARE, HOLE])]),
        "null_and_point.shp": shp([struct.pack("<i", 0), struct.pack("<i2d", 1, -75.0, 45.0)]),
        "polygon_z.shp": shp([polygon_content([SQUARE], 15) + bytes(16 + 8 * len(SQUARE))], 15),
        "truncated.shp": square[:130],
    }


def wkb_polygon(rings):
    out = struct.pack("<BII", 1, 3, len(rings))
    for ring in rings:
        out += struct.pack("<I", len(ring)) + b"".join(struct.pack("<2d", *p) for p in ring)
    return out


def geometry_blob_seeds():
    point = struct.pack("<BId", 1, 1, -75.0) + struct.pack("<d", 45.0)
    polygon = wkb_polygon([SQUARE, HOLE])
    multi = struct.pack("<BII", 1, 6, 2) + wkb_polygon([SQUARE]) + wkb_polygon([HOLE])
    point_z = struct.pack("<BI3d", 1, 1001, -75.0, 45.0, 12.0)
    big_endian_point = struct.pack(">BI2d", 0, 1, -75.0, 45.0)
    return {
        "point.gpb": b"GP\x00\x01" + struct.pack("<i", 4326) + point,
        "polygon_envelope.gpb": b"GP\x00\x03" + struct.pack("<i4d", 4326, *bbox(SQUARE)) + polygon,
        "multipolygon.gpb": b"GP\x00\x01" + struct.pack("<i", 4326) + multi,
        "point_z.gpb": b"GP\x00\x01" + struct.pack("<i", 4326) + point_z,
        "big_endian.gpb": b"GP\x00\x00" + struct.pack(">i", 4326) + big_endian_point,
        "empty.gpb": b"GP\x00\x11" + struct.pack("<i", 4326) + struct.pack("<BI", 1, 7) + bytes(4),
    }


def raw_deflate(data, level=9, strategy=zlib.Z_DEFAULT_STRATEGY):
    compressor = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
    return compressor.compress(data) + compressor.flush()


def inflate64_seeds():
    # Plain deflate streams without a match of length 258 read the same in Deflate64.
    text = b"Station 01AB002, level 4.512 m, discharge 12.5 m3/s; station 01AB003, level 3.1 m.\n"
    return {
        "stored.bin": raw_deflate(text, 0),
        "fixed.bin": raw_deflate(text, 9, zlib.Z_FIXED),
        "dynamic.bin": raw_deflate(text * 3, 9),
        "truncated.bin": raw_deflate(text * 3, 9)[:20],
    }


GEOGRAPHIC_PRJ = (
    'GEOGCS["GCS_WGS_1984",DATUM["D_WGS_1984",SPHEROID["WGS_1984",6378137,298.257223563]],'
    'PRIMEM["Greenwich",0],UNIT["Degree",0.0174532925199433]]')
PROJECTED_PRJ = (
    'PROJCS["WGS 84 / Pseudo-Mercator",GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",'
    '6378137,298.257223563]],PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]],'
    'PROJECTION["Mercator_1SP"],UNIT["metre",1],AUTHORITY["EPSG","3857"]]')


def zipped(entries, method=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as archive:
        for name, data in entries:
            info = zipfile.ZipInfo(name, (2024, 3, 1, 0, 0, 0))
            info.compress_type = method
            archive.writestr(info, data)
    return buffer.getvalue()


def zip_shapefile_seeds():
    square = shp([polygon_content([SQUARE])])
    mercator = shp([polygon_content([[(x * 111320.0, y * 140000.0) for x, y in SQUARE]])])
    return {
        "stored.zip": zipped([("boundary.shp", square)], zipfile.ZIP_STORED),
        "geographic.zip": zipped([("boundary.shp", square), ("boundary.prj", GEOGRAPHIC_PRJ)]),
        "projected.zip": zipped([("basin/Basin.SHP", mercator), ("basin/Basin.prj", PROJECTED_PRJ)]),
        "two_layers.zip": zipped([("a.shp", square), ("b.shp", square)]),
        "no_shp.zip": zipped([("readme.txt", b"no layer here\n")]),
    }


def main():
    for target, seeds in {
        "shp_reader": shp_seeds(),
        "geometry_blob": geometry_blob_seeds(),
        "inflate64": inflate64_seeds(),
        "zip_shapefile": zip_shapefile_seeds(),
    }.items():
        folder = CORPUS / target
        folder.mkdir(parents=True, exist_ok=True)
        for name, data in seeds.items():
            (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
