"""Boundary files as people hold them, read by Veltrane's boundary loader and by
ogr2ogr -f GeoJSON -t_srs EPSG:4326: a GeoPackage whose writer still holds a delete in its -wal,
GeoJSON with Latin-1 texts or a crs member, a longitude past 180 by rounding, a GeoPackage with a
table of curved polygons, a .shp whose header length is too short.

    bench/boundary_held_vs_ogr.py REPLY_PROGRAM FOLDER   (bench/boundary_vs_ogr.sh runs it)

Needs GDAL's ogr2ogr. Never run in CI.
"""

import json
import math
import os
import sqlite3
import struct
import subprocess
import sys

from boundary_vs_ogr import compare, polygons_of


def ring(cx, cy, r, n=200):
    points = [(cx + r * math.cos(2 * math.pi * i / n), cy + r * math.sin(2 * math.pi * i / n))
              for i in range(n)]
    return points[::-1] + [points[-1]]


def collection(polygons, properties=None, crs=None):
    features = [{"type": "Feature", "properties": properties,
                 "geometry": {"type": "Polygon", "coordinates": [[list(p) for p in rings]]}}
                for rings in polygons]
    document = {"type": "FeatureCollection", "features": features}
    if crs:
        document["crs"] = {"type": "name", "properties": {"name": crs}}
    return document


def ogr(*arguments):
    subprocess.run(["ogr2ogr", *arguments], check=True, capture_output=True)


def write_json(path, document, encoding="utf-8"):
    with open(path, "wb") as f:
        f.write(json.dumps(document, ensure_ascii=False).encode(encoding))


def shp_with_short_header(folder):
    """One PolygonZ record; the header ends 48 bytes into it, the .shx lists the whole record."""
    points = ring(-75.5, 45.5, 0.2, 50)
    content = struct.pack("<i4d2i", 15, -76, 45, -75, 46, 1, len(points)) + struct.pack("<i", 0)
    content += b"".join(struct.pack("<2d", x, y) for x, y in points)
    content += struct.pack("<2d", 0, 0) + struct.pack(f"<{len(points)}d", *([0.0] * len(points)))
    content += struct.pack("<2d", 0, 0) + struct.pack(f"<{len(points)}d", *([0.0] * len(points)))
    record = struct.pack(">2i", 1, len(content) // 2) + content

    def header(length):
        return (struct.pack(">7i", 9994, 0, 0, 0, 0, 0, length // 2) +
                struct.pack("<2i", 1000, 15) + struct.pack("<8d", -76, 45, -75, 46, 0, 0, 0, 0))

    base = os.path.join(folder, "short_header")
    with open(base + ".shp", "wb") as f:
        f.write(header(100 + len(record) - 48) + record)
    with open(base + ".shx", "wb") as f:
        f.write(header(108) + struct.pack(">2i", 50, len(content) // 2))
    with open(base + ".prj", "w") as f:
        f.write('GEOGCS["GCS_WGS_1984",DATUM["D_WGS_1984",SPHEROID["WGS_1984",6378137.0,'
                '298.257223563]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]]')
    # A one-field dBase table with one record.
    with open(base + ".dbf", "wb") as f:
        f.write(struct.pack("<4BIHH20x", 3, 124, 1, 1, 1, 32 + 32 + 1, 1 + 10))
        f.write(b"ID".ljust(11, b"\0") + b"N" + b"\0" * 4 + bytes([10, 0]) + b"\0" * 14)
        f.write(b"\r" + b" " + b"1".rjust(10) + b"\x1a")
    return base + ".shp", []


def fixtures(folder):
    """(label, path for Veltrane, ogr2ogr's extra arguments), and the writers held open."""
    square = [ring(-75.5, 45.5, 0.2)]
    made = []

    lonlat = os.path.join(folder, "lonlat.geojson")
    write_json(lonlat, collection([square[0], ring(-75.0, 45.2, 0.1), ring(-74.6, 45.0, 0.1)]))

    held = os.path.join(folder, "held_open.gpkg")
    ogr("-f", "GPKG", "-nln", "basins", held, lonlat)
    writer = sqlite3.connect(held, isolation_level=None)
    writer.execute("PRAGMA journal_mode=WAL")
    writer.execute("PRAGMA wal_autocheckpoint=0")
    writer.execute("DELETE FROM basins WHERE fid = 2")
    made.append(("gpkg, writer open, delete in -wal", held, []))

    latin1 = os.path.join(folder, "latin1.geojson")
    write_json(latin1, collection(square, {"name": "Rivi\u00e8re aux Rats"}), "latin-1")
    made.append(("GeoJSON, Latin-1 texts", latin1, []))

    for code in ("3978", "4267", "4269"):
        path = os.path.join(folder, f"crs_{code}.geojson")
        ogr("-f", "GeoJSON", "-t_srs", f"EPSG:{code}", path, lonlat)
        made.append((f"GeoJSON, crs EPSG:{code} (by GDAL)", path, []))

    overshoot = os.path.join(folder, "overshoot.geojson")
    write_json(overshoot, collection([[(179.5, -16.0), (180.00000000000006, -16.0),
                                       (180.00000000000006, -16.5), (179.5, -16.0)]]))
    made.append(("GeoJSON, longitude 180.00000000000006", overshoot, []))

    curved = os.path.join(folder, "curved.gpkg")
    ogr("-f", "GPKG", "-nln", "a_plain", curved, lonlat)
    wkt = os.path.join(folder, "curved.csv")
    with open(wkt, "w") as f:
        f.write('id,WKT\n1,"CURVEPOLYGON(CIRCULARSTRING(-74 45,-73 46,-72 45,-73 44,-74 45))"\n')
    ogr("-update", "-f", "GPKG", "-nln", "b_curved", "-nlt", "CURVEPOLYGON", "-a_srs",
        "EPSG:4326", "-oo", "GEOM_POSSIBLE_NAMES=WKT", curved, wkt)
    made.append(("gpkg, curved table beside a plain one", curved, ["a_plain"]))

    shp, extra = shp_with_short_header(folder)
    made.append((".shp header 48 B short, .shx agrees", shp, extra))
    return made, writer


def gdal_features(folder, path, extra, index):
    out = os.path.join(folder, f"gdal_{index}.geojson")
    run = subprocess.run(["ogr2ogr", "-f", "GeoJSON", "-t_srs", "EPSG:4326", out, path, *extra],
                         capture_output=True, text=True)
    if run.returncode != 0:
        return None, run.stderr.strip()
    with open(out, "rb") as f:
        features = json.loads(f.read().decode("utf-8", "replace"))["features"]
    return [f for f in features if polygons_of(f["geometry"])], None


def main():
    program, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    made, writer = fixtures(folder)
    print(f"{'case':42} {'ours':>5} {'GDAL':>5} {'max abs diff (deg)':>19}  warnings")
    for index, (label, path, extra) in enumerate(made):
        run = subprocess.run([program, path], capture_output=True, text=True)
        theirs, gdal_error = gdal_features(folder, path, extra, index)
        ours = json.loads(run.stdout)
        if ours is None:
            print(f"{label:42} {'-':>5} {'-':>5} {'-':>19}  ours: {run.stderr.strip()}")
            continue
        features = ours["geojson"]["features"]
        warnings = len(ours.get("warnings", []))
        if theirs is None:
            print(f"{label:42} {len(features):>5} {'-':>5} {'-':>19}  GDAL: {gdal_error}")
            continue
        result, problem = compare(features, theirs)
        diff = f"{result[1]:.3g}" if result else problem
        print(f"{label:42} {len(features):>5} {len(theirs):>5} {diff:>19}  {warnings}")
    writer.close()


if __name__ == "__main__":
    main()
