#!/usr/bin/env bash
# `query_series` of 10, 30 and 100 stations x 100 years of daily flows and levels from an installed
# archive: time and peak resident memory, in process and through the headless program, each call
# in a fresh process. The archive is written once under FOLDER and kept. Builds both programs first
# in BUILD_DIR (an optimised build, as scripts/bench makes it).
#
#   bench/series_memory.sh [FOLDER] [BUILD_DIR] [STATIONS...]
#     (defaults: /tmp/veltrane-series-memory, build-bench, 10 30 100)
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-/tmp/veltrane-series-memory}
build=${2:-build-bench}
shift $(($# < 2 ? $# : 2))
counts=("$@")
((${#counts[@]})) || counts=(10 30 100)
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY

if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DVELTRANE_BENCHMARKS=ON >/dev/null
fi
cmake --build "$build" --target series_memory veltrane >/dev/null

echo "== in process: $(uptime)"
"$build/bench/series_memory" "$folder" "${counts[@]}"
echo "== through the headless program: $(uptime)"
node bench/series_memory.mjs --binary "$build/src/veltrane" --folder "$folder" "${counts[@]}"
