#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer,
# every library instrumented) in build-fuzz and fuzzes opening and reading data and key files
# for SECONDS seconds. The seed corpus is a small real file set made with vendfile import.
# Exits non-zero when the fuzzer finds a crash, a leak or a hang (the input is kept in
# build-fuzz/artifacts/). Inputs that once found a fault are kept in fuzz/regressions and
# replayed with the corpus.
# Usage: scripts/fuzz.sh [SECONDS]   (default 60)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=$root/build-fuzz
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEND_FUZZ=ON -DVEND_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$build" -j "$(nproc)" --target datafile_fuzz vendfile

# Seeds: the data file followed by its key files, each after the marker.
seeds=$build/seeds
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$seeds"
mkdir -p "$seeds" "$build/corpus" "$build/artifacts"
make_seed() {  # NAME ROWS
  local dir=$work/$1
  mkdir -p "$dir"
  head -n "$(( $2 + 1 ))" "$root/demo/VENDORS.csv" >"$dir/rows.csv"
  ASAN_OPTIONS=detect_leaks=0 "$build/vendfile" import "$dir/VENDORS.DAT" "$dir/rows.csv" >/dev/null
  {
    cat "$dir/VENDORS.DAT"
    for k in K01 K02 K03; do printf '#KEYFILE#'; cat "$dir/VENDORS.$k"; done
  } >"$seeds/$1"
  cp "$dir/VENDORS.DAT" "$seeds/$1-data-only"
}
make_seed one 1
make_seed few 4
make_seed many 30

cd "$build"
ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
  ./datafile_fuzz -max_total_time="$seconds" -max_len=32768 -timeout=10 -rss_limit_mb=2048 \
  -dict="$root/fuzz/datafile_fuzz.dict" -artifact_prefix="$build/artifacts/" \
  -print_final_stats=1 "$build/corpus" "$seeds" "$root/fuzz/regressions"
