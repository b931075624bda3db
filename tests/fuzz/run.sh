#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-14 (address and undefined-behaviour checks) in
# build-fuzz/ and runs them over their seeds (tests/fuzz/corpus/<target>) and a corpus that grows
# in build-fuzz/corpus/<target>.
#   tests/fuzz/run.sh <target> [seconds, default 600] [libFuzzer flags...]
#   tests/fuzz/run.sh --all [seconds, default 5]   every target in turn, one line each
# The targets are the *_fuzz.cpp files here.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=build-fuzz
mkdir -p "$out"
here=tests/fuzz

targets() {
  local file
  for file in "$here"/*_fuzz.cpp; do
    file=${file##*/}
    echo "${file%_fuzz.cpp}"
  done
}

build() {
  if [[ ! -f $out/build.ninja ]]; then
    cmake -S "$here" -B "$out" -G Ninja -DCMAKE_C_COMPILER=clang-14 \
      -DCMAKE_CXX_COMPILER=clang++-14 -DBUILD_TESTING=OFF -DVELTRANE_BENCHMARKS=OFF >/dev/null
  fi
  local jobs
  jobs=$(nproc)
  ((jobs > 4)) && jobs=4
  cmake --build "$out" -j "$jobs" "$@"
}

# Runs one built target. A crashing or slow input is kept as build-fuzz/<target>-crash-*,
# -timeout-* and so on.
run() {
  local target=$1 seconds=$2
  shift 2
  mkdir -p "$out/corpus/$target"
  "$out/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
    -print_final_stats=1 -artifact_prefix="$out/$target-" "$@" "$out/corpus/$target" \
    "$here/corpus/$target"
}

if [[ "${1:-}" == "--all" ]]; then
  seconds="${2:-5}"
  failed=0
  if ! build >"$out/build.log" 2>&1; then
    cat "$out/build.log" >&2
    for target in $(targets); do
      echo "fuzz $target: failed (not built)"
    done
    exit 1
  fi
  for target in $(targets); do
    if run "$target" "$seconds" >"$out/$target.log" 2>&1; then
      echo "fuzz $target: ok"
    else
      echo "fuzz $target: failed (see $out/$target.log)"
      failed=1
    fi
  done
  exit "$failed"
fi

target="${1:?name a target: $(targets | paste -sd ' ') or --all}"
[[ -f "$here/${target}_fuzz.cpp" ]] || { echo "unknown target $target" >&2; exit 2; }
seconds="${2:-600}"
shift $(($# < 2 ? $# : 2))
build --target "${target}_fuzz"
run "$target" "$seconds" "$@"
