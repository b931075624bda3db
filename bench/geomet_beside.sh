#!/usr/bin/env bash
# The catalog refresh benchmarks of this build beside those of a baseline build (another
# checkout's build-bench), alternating in rounds so that both share the machine's state, with
# the load before each round.
#
#   bench/geomet_beside.sh BASELINE_BUILD [BUILD] [ROUNDS] [FILTER]
#   (defaults: build-bench, 3 rounds, the refresh, the download and the replacement)
set -euo pipefail
cd "$(dirname "$0")/.."
baseline=${1:?the baseline build folder}
build=${2:-build-bench}
rounds=${3:-3}
filter=${4:-RefreshStationCatalog|DownloadStationPages|ReplaceStationCatalog}

for round in $(seq "$rounds"); do
  for side in baseline this; do
    folder=$([[ $side == baseline ]] && echo "$baseline" || echo "$build")
    echo "== round $round: $side ($folder) | $(uptime)"
    "$folder/bench/geomet_bench" --benchmark_filter="$filter" 2>/dev/null | grep median |
      sed -E 's|/min_time:[^ ]*_median| median|' | awk '{print "  " $1, $2, $3, $4, $5}'
  done
done
