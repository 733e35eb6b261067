#!/bin/bash
# Builds the fuzz targets with clang and libFuzzer (build-fuzz/) and runs
# each for SECONDS (default 60), starting from its seed corpus in
# fuzz/corpus/NAME; new inputs go to a scratch copy, crashes to
# build-fuzz/fuzz/crashes/. Exits non-zero when any target found a fault.
#   bash fuzz/run.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORU_FUZZ=ON \
  -DKORU_TESTS=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)" --target fuzz_all
mkdir -p "$dir/fuzz/crashes"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(pwd)/tests/lsan.supp}
failed=()
for target in "$dir"/fuzz/fuzz_*; do
  name=$(basename "$target")
  name=${name#fuzz_}
  work=$(mktemp -d)
  cp -r "fuzz/corpus/$name/." "$work/" 2>/dev/null || true
  echo "== $name for $seconds s"
  if ! "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 \
      -artifact_prefix="$dir/fuzz/crashes/$name-" "$work" 2>"$dir/fuzz/$name.log"; then
    failed+=("$name")
    tail -n 30 "$dir/fuzz/$name.log"
  fi
  grep -E "^#[0-9]+.*DONE" "$dir/fuzz/$name.log" | tail -n 1 || true
  rm -rf "$work"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "faults found by: ${failed[*]} (inputs in $dir/fuzz/crashes/)"
  exit 1
fi
echo "no fault found in $seconds s per target"
