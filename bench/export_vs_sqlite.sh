#!/usr/bin/env bash
# The 20 stations x 100 years export end to end, side by side with the sqlite3 command line
# writing the same rows of the same HYDAT archive to a CSV file, in interleaved rounds.
# Reports rows per second and the peak resident memory of each whole program.
#   bench/export_vs_sqlite.sh [rounds]    (default 3; builds build-bench in Release)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DVELTRANE_BENCHMARKS=ON ${CMAKE_CXX_COMPILER_LAUNCHER:+-DCMAKE_CXX_COMPILER_LAUNCHER=$CMAKE_CXX_COMPILER_LAUNCHER} >/dev/null
cmake --build build-bench --target export_bench >/dev/null
bench=build-bench/bench/export_bench
archive=$(dirname "$(mktemp -u)")/veltrane-export-bench/hydat/Hydat.sqlite3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The first run builds the archive (in a child process of its own) and warms the caches.
"$bench" >/dev/null 2>&1

# One long row per value, as the export writes them: both daily tables unpivoted, the days
# without a value (past the end of a month) left out.
unpivot() {  # table value-prefix symbol-prefix variable unit
  local value="CASE d.n" symbol="CASE d.n"
  for n in $(seq 1 31); do
    value+=" WHEN $n THEN t.$2$n"
    symbol+=" WHEN $n THEN t.$3$n"
  done
  echo "SELECT t.STATION_NUMBER, printf('%04d-%02d-%02dT00:00:00Z', t.YEAR, t.MONTH, d.n),
    '$4', $value END AS value, '$5', $symbol END, 'false', 'WSC HYDAT',
    strftime('%Y-%m-%dT%H:%M:%f+00:00') FROM $1 t CROSS JOIN days d"
}
sql="WITH RECURSIVE days(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM days WHERE n < 31)
SELECT * FROM ($(unpivot DLY_FLOWS FLOW FLOW_SYMBOL discharge m3/s)) WHERE value IS NOT NULL
UNION ALL
SELECT * FROM ($(unpivot DLY_LEVELS LEVEL LEVEL_SYMBOL level m)) WHERE value IS NOT NULL;"

printf '%-7s %-24s %12s %12s %14s\n' round tool seconds rows/s peak_MiB
for round in $(seq 1 "$rounds"); do
  # Veltrane: the benchmark's own end-to-end rows per second; /usr/bin/time gives the peak of
  # the whole program over its five exports.
  /usr/bin/time -f '%M' -o "$out/time" "$bench" --benchmark_format=json >"$out/bench.json" 2>/dev/null
  python3 - "$out/bench.json" "$out/time" "$round" <<'PY'
import json, sys
run = json.load(open(sys.argv[1]))["benchmarks"][0]
peak_kib = int(open(sys.argv[2]).read().split()[-1])
seconds = run["rows"] / run["rows_per_s"]
print(f"{sys.argv[3]:<7} {'veltrane export_data':<24} {seconds:12.3f} {run['rows_per_s']:12.0f} "
      f"{peak_kib / 1024:14.1f}")
PY
  start=$(date +%s.%N)
  /usr/bin/time -f '%M' -o "$out/time" sqlite3 -csv "$archive" "$sql" >"$out/sqlite.csv"
  end=$(date +%s.%N)
  rows=$(wc -l <"$out/sqlite.csv")
  python3 -c "
import sys
rows, start, end, kib, r = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
print(f'{r:<7} {\"sqlite3 -csv\":<24} {end - start:12.3f} {rows / (end - start):12.0f} {kib / 1024:14.1f}')
" "$rows" "$start" "$end" "$(tail -1 "$out/time")" "$round"
done
