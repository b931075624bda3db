#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour checks) and runs one:
#   tests/fuzz/run.sh shp_reader|geometry_blob|inflate64 [seconds, default 600] [libFuzzer flags...]
# The corpus grows in build-fuzz/<target>-corpus.
set -euo pipefail
cd "$(dirname "$0")/../.."
target="${1:?name a target: shp_reader, geometry_blob or inflate64}"
seconds="${2:-600}"
shift $(($# < 2 ? $# : 2))
out=build-fuzz
mkdir -p "$out/$target-corpus"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -Isrc)
case "$target" in
  shp_reader) sources=(src/platform/shapefile/shp_reader.cpp) ;;
  inflate64) sources=(src/platform/inflate64/inflate64.cpp) ;;
  geometry_blob)
    sources=(src/platform/geopackage/geometry_blob.cpp src/platform/json/writer.cpp
             src/platform/json/value.cpp src/platform/json/error.cpp
             src/platform/text/number_text.cpp)
    ;;
  *) echo "unknown target $target" >&2; exit 2 ;;
esac
clang++ "${flags[@]}" "tests/fuzz/${target}_fuzz.cpp" "${sources[@]}" -o "$out/${target}_fuzz"
"$out/${target}_fuzz" -max_total_time="$seconds" -rss_limit_mb=1024 -print_final_stats=1 \
  "$@" "$out/$target-corpus"
