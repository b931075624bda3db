#!/usr/bin/env bash
# Boundary loads and reprojection beside a bare PROJ call, interleaved in one run:
#   bench/boundary_bench.sh [extra Google Benchmark flags]
# ogr2ogr converts the same GeoJSON file to GeoJSON for comparison when GDAL is installed.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DVELTRANE_BENCHMARKS=ON >/dev/null
cmake --build build-bench --target boundary_bench >/dev/null
build-bench/bench/boundary_bench --benchmark_repetitions=5 \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true "$@"

polygon="${TMPDIR:-/tmp}/veltrane-bench-polygon.geojson"
if command -v ogr2ogr >/dev/null && [[ -f "$polygon" ]]; then
  out="$(mktemp -d)"
  trap 'rm -rf "$out"' EXIT
  for run in 1 2 3; do
    start=$(date +%s%N)
    ogr2ogr -f GeoJSON "$out/copy$run.geojson" "$polygon"
    echo "ogr2ogr GeoJSON to GeoJSON, run $run: $((($(date +%s%N) - start) / 1000000)) ms"
  done
else
  echo "ogr2ogr not installed (or no polygon file): GDAL comparison skipped"
fi
