#!/bin/bash
# Configures and builds into build/ (or build-asan/, build-tsan/ with
# KORU_SANITIZE=asan|tsan): every target, or only the targets named as
# arguments. The build's progress goes to standard error, so that it shows
# while a caller reads the directory from the last line.
set -euo pipefail
cd "$(dirname "$0")/.."
case "${KORU_SANITIZE:-}" in
  "") dir=build; flags=() ;;
  asan) dir=build-asan; flags=(-DKORU_ASAN=ON) ;;
  tsan) dir=build-tsan; flags=(-DKORU_TSAN=ON) ;;
  *) echo "KORU_SANITIZE must be asan or tsan" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" >&2
targets=()
[ $# -ne 0 ] && targets=(--target "$@")
cmake --build "$dir" -j"$(nproc)" "${targets[@]}" >&2
echo "$dir"
