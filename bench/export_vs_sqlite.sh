#!/usr/bin/env bash
# The 20 stations x 100 years export end to end, side by side with the sqlite3 command line
# writing the same rows of the same HYDAT archive to a CSV file, in interleaved rounds.
# Reports rows per second and the peak resident memory of each whole program, each round and
# as medians over the rounds.
#   bench/export_vs_sqlite.sh [rounds]    (default 3; builds build-bench in Release)
# BASELINE=/path/to/another/export_bench adds that build (say, of an earlier commit) to every
# round, so that before and after are measured under the same conditions.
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

# Each line of $out/results: round, tool, seconds, rows/s, peak MiB.
report() {  # round tool seconds rows/s peak-MiB
  printf '%-7s %-26s %12.3f %12.0f %14.1f\n' "$@" | tee -a "$out/results"
}

mebibytes() {  # KiB
  echo "scale=1; $1 / 1024" | bc
}

# Veltrane: the benchmark's own end-to-end rows per second (over its five exports); /usr/bin/time
# gives the peak of the whole program.
run_veltrane() {  # round label binary
  /usr/bin/time -f '%M' -o "$out/time" "$3" --benchmark_format=json >"$out/bench.json" 2>/dev/null
  read -r seconds per_second < <(python3 -c '
import json, sys
run = json.load(open(sys.argv[1]))["benchmarks"][0]
print(run["rows"] / run["rows_per_s"], run["rows_per_s"])' "$out/bench.json")
  report "$1" "$2" "$seconds" "$per_second" "$(mebibytes "$(tail -1 "$out/time")")"
}

run_sqlite() {  # round
  local start end rows
  start=$(date +%s.%N)
  /usr/bin/time -f '%M' -o "$out/time" sqlite3 -csv "$archive" "$sql" >"$out/sqlite.csv"
  end=$(date +%s.%N)
  rows=$(wc -l <"$out/sqlite.csv")
  report "$1" "sqlite3 -csv" "$(echo "$end - $start" | bc)" \
    "$(echo "$rows / ($end - $start)" | bc)" "$(mebibytes "$(tail -1 "$out/time")")"
}

printf '%-7s %-26s %12s %12s %14s\n' round tool seconds rows/s peak_MiB
for round in $(seq 1 "$rounds"); do
  run_veltrane "$round" "veltrane export_data" "$bench"
  [[ -n "${BASELINE:-}" ]] && run_veltrane "$round" "baseline export_data" "$BASELINE"
  run_sqlite "$round"
done

echo
printf '%-7s %-26s %12s %12s %14s\n' median tool seconds rows/s peak_MiB
python3 - "$out/results" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    fields = line.split()
    tool = " ".join(fields[1:-3])
    rows.setdefault(tool, []).append([float(v) for v in fields[-3:]])
for tool, values in rows.items():
    seconds, per_second, peak = (statistics.median(column) for column in zip(*values))
    print(f"{'':<7} {tool:<26} {seconds:12.3f} {per_second:12.0f} {peak:14.1f}")
PY
