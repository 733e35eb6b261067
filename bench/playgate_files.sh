#!/bin/bash
# playgate_files.sh -- benchmark of playgate's files: a checked call against
# a server access list of 10,000 lines beside one plain read of that file,
# and owner lookups with 10 and 10,000 owner lines. Prints the times.
#
#   bash bench/playgate_files.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
cmake --build "$build" -j"$(nproc)" --target playgate_files_bench >/dev/null
base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm  # keep the disk out of the measure
work=$(mktemp -d "$base/playgate-files-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bench/playgate_files_bench" "$work"
