"""Shapefiles whose rings come in mixed order, and padded ones, read by Veltrane's boundary
loader and by ogr2ogr -t_srs EPSG:4326: features, rings and the largest coordinate difference.

    bench/boundary_vs_ogr.py REPLY_PROGRAM FOLDER

Needs pyshp and GDAL's ogr2ogr. Never run in CI.
"""

import json
import math
import os
import random
import shutil
import struct
import subprocess
import sys

try:
    import shapefile  # pyshp
except ImportError:  # only the fixtures made here need it; boundary_held_vs_ogr.py shares the rest
    shapefile = None


def circle(cx, cy, r, n, clockwise, wobble=0.05):
    points = []
    for i in range(n - 1):
        a = 2 * math.pi * i / (n - 1)
        rr = r * (1 + wobble * math.sin(37 * a))
        points.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    points.append(points[0])
    return points[::-1] if clockwise else points


def square(x0, y0, x1, y1, clockwise):
    ring = [(x0, y0), (x0, y1), (x1, y1), (x1, y0), (x0, y0)]
    return ring if clockwise else ring[::-1]


WGS84 = ('GEOGCS["GCS_WGS_1984",DATUM["D_WGS_1984",SPHEROID["WGS_1984",6378137.0,'
         '298.257223563]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]]')


def write(path, records, shape_type=None):
    shape_type = shapefile.POLYGON if shape_type is None else shape_type
    with open(path + ".prj", "w") as f:
        f.write(WGS84)
    with shapefile.Writer(path, shapeType=shape_type) as w:
        w.field("id", "N", 10)
        for i, rings in enumerate(records):
            if shape_type == shapefile.POLYLINE:
                w.line(rings)
            else:
                w.poly(rings)
            w.record(i)


def pad(path, padding):
    """Header length past the last record, zeros up to it."""
    with open(path + ".shp", "r+b") as f:
        data = f.read()
        f.seek(24)
        f.write(struct.pack(">i", (len(data) + padding) // 2))
        f.seek(0, 2)
        f.write(b"\0" * padding)


def lake_with_islands(islands, seed):
    """One record: a lake, a hole of open water in it, islands in that water with a pond each,
    the rings shuffled."""
    side = math.ceil(math.sqrt(islands))
    rings = []
    for k in range(islands):
        cx, cy = -80 + 0.01 * (k % side), 45 + 0.01 * (k // side)
        rings.append(circle(cx, cy, 0.004, 150, True))
        rings.append(circle(cx, cy, 0.002, 150, False))
    middle = (-80 + 0.005 * (side - 1), 45 + 0.005 * (side - 1))
    rings.append(circle(*middle, 0.01 * side, 150, True, wobble=0.02))
    rings.append(circle(*middle, 0.0075 * side, 150, False, wobble=0.02))
    random.Random(seed).shuffle(rings)
    return rings


def fixtures(folder):
    outer = square(-76, 45, -75, 46, True)
    hole = square(-75.75, 45.25, -75.25, 45.75, False)
    second = square(-74, 45, -73.5, 45.5, True)
    lake = square(-80, 40, -70, 50, True)
    water = square(-78, 42, -72, 48, False)
    island = square(-77, 43, -73, 47, True)
    pond = square(-76, 44, -74, 46, False)
    made = {
        "hole_first": [[hole, outer]],
        "hole_after_second": [[outer, second, hole]],
        "lake_island_pond": [[lake, water, island, pond]],
        "lake_island_pond_mixed": [[island, lake, pond, water]],
        "watershed_5000_islands": [lake_with_islands(5000, 1)],
        "watersheds_3_records": [lake_with_islands(1500, s) for s in (2, 3, 4)],
    }
    paths = []
    for name, records in made.items():
        write(os.path.join(folder, name), records)
        paths.append(name)
    write(os.path.join(folder, "padded"), [[outer, hole]])
    pad(os.path.join(folder, "padded"), 400)
    paths.append("padded")
    write(os.path.join(folder, "padded_no_shx"), [[outer, hole]])
    pad(os.path.join(folder, "padded_no_shx"), 400)
    os.remove(os.path.join(folder, "padded_no_shx.shx"))
    paths.append("padded_no_shx")
    write(os.path.join(folder, "padded_lines"), [[outer]], shapefile.POLYLINE)
    pad(os.path.join(folder, "padded_lines"), 64)
    paths.append("padded_lines")
    return paths


def polygons_of(geometry):
    if geometry is None:
        return []
    if geometry["type"] == "Polygon":
        return [geometry["coordinates"]]
    if geometry["type"] == "MultiPolygon":
        return geometry["coordinates"]
    return []


def canonical(polygons):
    """Polygons by their outer ring's first point, holes by theirs: the order GDAL gives them
    in is its own."""
    return sorted(([p[0]] + sorted(p[1:]) for p in polygons), key=lambda p: p[0])


def compare(ours, theirs):
    if len(ours) != len(theirs):
        return None, f"features {len(ours)} vs {len(theirs)}"
    worst = 0.0
    rings = 0
    for a, b in zip(ours, theirs):
        pa, pb = canonical(polygons_of(a["geometry"])), canonical(polygons_of(b["geometry"]))
        if [len(p) for p in pa] != [len(p) for p in pb]:
            return None, "rings per polygon differ"
        for ra, rb in ((x, y) for p, q in zip(pa, pb) for x, y in zip(p, q)):
            if len(ra) != len(rb):
                return None, "points per ring differ"
            rings += 1
            for u, v in zip(ra, rb):
                worst = max(worst, abs(u[0] - v[0]), abs(u[1] - v[1]))
    return (rings, worst), None


def gdal_features(folder, name):
    scratch = os.path.join(folder, "gdal")
    os.makedirs(scratch, exist_ok=True)
    for ext in (".shp", ".shx", ".dbf", ".prj"):
        if os.path.exists(os.path.join(folder, name + ext)):
            shutil.copy(os.path.join(folder, name + ext), scratch)
    out = os.path.join(scratch, name + ".geojson")
    if os.path.exists(out):
        os.remove(out)
    run = subprocess.run(
        ["ogr2ogr", "--config", "SHAPE_RESTORE_SHX", "YES", "-f", "GeoJSON", "-t_srs",
         "EPSG:4326", out, os.path.join(scratch, name + ".shp")],
        capture_output=True, text=True)
    if run.returncode != 0:
        return None, run.stderr.strip()
    with open(out) as f:
        features = json.load(f)["features"]
    return [f for f in features if polygons_of(f["geometry"])], None


def main():
    program, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    names = fixtures(folder)
    run = subprocess.run([program] + [os.path.join(folder, n + ".shp") for n in names],
                         capture_output=True, text=True)
    replies = run.stdout.splitlines()
    errors = dict(line.split(": ", 1) for line in run.stderr.splitlines() if ": " in line)
    print(f"{'file':28} {'features':>8} {'rings':>7} {'max abs diff':>13}  note")
    for name, reply in zip(names, replies):
        path = os.path.join(folder, name + ".shp")
        theirs, gdal_error = gdal_features(folder, name)
        ours = json.loads(reply)
        if ours is None:
            note = "ours: " + errors.get(path, "?")
            count = "0" if theirs == [] else "-"
            print(f"{name:28} {count:>8} {'-':>7} {'-':>13}  {note}; GDAL polygons: "
                  f"{len(theirs) if theirs is not None else gdal_error}")
            continue
        features = ours["geojson"]["features"]
        if theirs is None:
            print(f"{name:28} {len(features):>8} {'-':>7} {'-':>13}  GDAL: {gdal_error}")
            continue
        result, problem = compare(features, theirs)
        if problem:
            print(f"{name:28} {len(features):>8} {'-':>7} {'-':>13}  DIFFERS: {problem}")
        else:
            print(f"{name:28} {len(features):>8} {result[0]:>7} {result[1]:>13.3g}")


if __name__ == "__main__":
    main()
