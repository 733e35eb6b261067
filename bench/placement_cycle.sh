#!/bin/bash
# placement_cycle.sh -- benchmark of one scheduler cycle's placements in
# process (no servers, no network): the pass's one sort per server against
# the selection-sort walk, side by side, in three cases.
#
#   bash bench/placement_cycle.sh [BUILD_DIR]          (default: build)
#   PLACEMENT_BENCH_REQUESTS=200 bash bench/placement_cycle.sh   (a shorter run)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
cmake --build "$build" -j"$(nproc)" --target placement_cycle_bench >/dev/null
exec "$build/bench/placement_cycle_bench"
