#!/usr/bin/env bash
# Boundary loads and reprojection beside a bare PROJ call, interleaved in one run:
#   bench/boundary_bench.sh [extra Google Benchmark flags]
# When GDAL is installed, ogr2ogr -f GeoJSON -t_srs EPSG:4326 then converts the run's 1M-vertex
# EPSG:3978 shapefile, and a GeoPackage it makes of it, beside the boundary loader's reply of the
# same files (boundary_reply, the process start included), in alternating runs.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DVELTRANE_BENCHMARKS=ON >/dev/null
cmake --build build-bench --target boundary_bench boundary_reply >/dev/null
build-bench/bench/boundary_bench --benchmark_repetitions=5 \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true "$@"

shp="${TMPDIR:-/tmp}/veltrane-bench-polygon-1000000.shp"
if ! command -v ogr2ogr >/dev/null || [[ ! -f "$shp" ]]; then
  echo "ogr2ogr not installed (or no 1M-vertex shapefile): GDAL comparison skipped"
  exit 0
fi
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
cp "$shp" "${shp%.shp}.prj" "$out/"
shp="$out/$(basename "$shp")"
ogr2ogr --config SHAPE_RESTORE_SHX YES -f GPKG -nln basin "$out/basin.gpkg" "$shp" 2>/dev/null
ms() { local start=$(date +%s%N); "$@" >/dev/null; echo $((($(date +%s%N) - start) / 1000000)); }
for file in "$shp" "$out/basin.gpkg"; do
  for run in 1 2 3; do
    ours=$(ms build-bench/bench/boundary_reply "$file")
    rm -f "$out/gdal.geojson"
    gdal=$(ms ogr2ogr -f GeoJSON -t_srs EPSG:4326 "$out/gdal.geojson" "$file")
    echo "$(basename "$file") run $run: boundary_reply $ours ms, ogr2ogr $gdal ms," \
      "ratio $(awk "BEGIN { printf \"%.3f\", $ours / $gdal }")"
  done
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
