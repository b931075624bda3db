#!/usr/bin/env bash
# The climate export's speed and peak memory: 30 years of daily values for 1 station and for 20,
# each round exporting in a fresh process against the fake in a process of its own, with the
# medians. The CSV's SHA-256 is printed too, so that two builds can be shown to write the same
# bytes. Builds the benchmark first in BUILD_DIR (an optimised build, as scripts/bench makes it).
#
#   bench/climate_export_memory.sh [ROUNDS] [BUILD_DIR]    (defaults 5 and build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
build=${2:-build-bench}
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY

if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DVELTRANE_BENCHMARKS=ON >/dev/null
fi
cmake --build "$build" --target climate_export_bench >/dev/null

for stations in 1 20; do
  echo "== $stations station(s)"
  "$build/bench/climate_export_bench" "$rounds" "$stations"
done
