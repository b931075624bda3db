#!/usr/bin/env bash
# Boundary files read by the boundary loader and by ogr2ogr -t_srs EPSG:4326, compared feature by
# feature (needs GDAL): shapefiles with rings in mixed order and padded ones (needs pyshp), then
# files as people hold them (a GeoPackage held open by its writer, Latin-1 or crs GeoJSON, a
# rounding overshoot, curved tables, a short .shp header):
#   bench/boundary_vs_ogr.sh
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DVELTRANE_BENCHMARKS=ON >/dev/null
cmake --build build-bench --target boundary_reply >/dev/null
folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
if /usr/bin/python3 -c "import shapefile" 2>/dev/null; then
  /usr/bin/python3 bench/boundary_vs_ogr.py build-bench/bench/boundary_reply "$folder/rings"
else
  echo "pyshp not installed: the shapefiles of mixed rings are skipped"
fi
/usr/bin/python3 bench/boundary_held_vs_ogr.py build-bench/bench/boundary_reply "$folder/held"
