#!/usr/bin/env bash
# series_bench of two builds in one interleaved run: each round runs the baseline and the
# candidate once each, in alternating order, and the medians of every benchmark's real time are
# reported with the machine's load beside them.
#
#   bench/series_interleaved.sh BASELINE_SERIES_BENCH CANDIDATE_SERIES_BENCH [ROUNDS] [FILTER]
set -euo pipefail
baseline=$1
candidate=$2
rounds=${3:-5}
filter=${4:-.}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

run() {  # label binary round
  "$2" --benchmark_filter="$filter" --benchmark_format=json >"$out/$1-$3.json"
}

echo "before: $(uptime)"
for ((r = 1; r <= rounds; ++r)); do
  if ((r % 2)); then
    run baseline "$baseline" "$r"
    run candidate "$candidate" "$r"
  else
    run candidate "$candidate" "$r"
    run baseline "$baseline" "$r"
  fi
done
echo "after:  $(uptime)"

python3 - "$out" "$rounds" <<'PY'
import json, pathlib, statistics, sys
folder, rounds = pathlib.Path(sys.argv[1]), sys.argv[2]
times = {}
for file in sorted(folder.glob("*.json")):
    build = file.name.split("-")[0]
    for b in json.loads(file.read_text())["benchmarks"]:
        times.setdefault(b["name"], {}).setdefault(build, []).append(b["real_time"])
print(f"{'benchmark (median ms of ' + rounds + ' rounds)':58} {'baseline':>10} {'candidate':>10} {'change':>8}")
for name, by in times.items():
    base, cand = statistics.median(by["baseline"]), statistics.median(by["candidate"])
    print(f"{name:58} {base:10.2f} {cand:10.2f} {(cand - base) / base * 100:+7.1f}%")
PY
