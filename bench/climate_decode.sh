#!/usr/bin/env bash
# The decoding of a 30-year daily climate series (two GeoMet pages, about 11 MB) by the back end
# and by Python's json module on the same bytes, interleaved, three rounds each.
#
#   bench/climate_decode.sh [BUILD_DIR]    (default build-bench, as scripts/bench makes it)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
pages=$(mktemp -d)
trap 'rm -rf "$pages"' EXIT

for round in 1 2 3; do
  echo "== round $round: back end"
  VELTRANE_BENCH_PAGES="$pages" "$build/bench/climate_bench" \
    --benchmark_filter=DecodeClimatePages 2>/dev/null | grep DecodeClimatePages
  echo "== round $round: python3 json.loads, rows of the mapped fields"
  python3 - "$pages" <<'PY'
import glob, json, sys, time
files = sorted(glob.glob(sys.argv[1] + "/page-*.json"))
bodies = [open(f, "rb").read() for f in files]
size = sum(len(b) for b in bodies)
best = None
for _ in range(10):
    start = time.perf_counter()
    rows = 0
    for body in bodies:
        for feature in json.loads(body)["features"]:
            p = feature["properties"]
            if p.get("LOCAL_DATE"):
                rows += 1
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print(f"python3 {best * 1000:.1f} ms  {size / best / 1e6:.0f} MB/s  rows={rows}")
PY
done
