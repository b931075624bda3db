#!/usr/bin/env bash
# Water Office unit values at the request limit, each case in a fresh process under a 4 GiB
# address space: 25 and 55 stations x 18 months of 5-minute values through `query_series`, one
# 255 MiB answer, the 55 stations exported, and the 55 stations' `query_series` through the
# headless program, with time, peak memory and outcome. Builds the benchmark and the program first
# in BUILD_DIR (an optimised build, as scripts/bench makes it).
#
#   bench/unit_value_spans.sh [BUILD_DIR]    (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY

if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DVELTRANE_BENCHMARKS=ON >/dev/null
fi
cmake --build "$build" --target unit_value_spans veltrane >/dev/null
"$build/bench/unit_value_spans" /tmp/veltrane-unit-value-spans "$build/src/veltrane"
