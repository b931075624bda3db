#!/usr/bin/env bash
# What a server that never ends costs at the default limits: an endless GeoMet page, an endless
# Water Office answer, GeoMet next links that never repeat, endless pages of 10,000 stations for
# the station catalog and a catalog answer that trickles (five minutes), each in a fresh process,
# with the time to the error and the peak resident memory. Builds the program first in BUILD_DIR
# (an optimised build, as scripts/bench makes it).
#
#   bench/endless_answers.sh [BUILD_DIR]    (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY

if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DVELTRANE_BENCHMARKS=ON >/dev/null
fi
cmake --build "$build" --target endless_answers >/dev/null

for mode in geomet-body wateroffice-body geomet-pages catalog-pages catalog-trickle; do
  /usr/bin/time -v "$build/bench/endless_answers" "$mode" 2>"$build/endless_$mode.time"
  grep "Maximum resident" "$build/endless_$mode.time" | sed 's/^\s*/  /'
done
