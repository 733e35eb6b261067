#!/bin/bash
# scheduler_cycle.sh -- benchmark of one whole scheduler cycle in process
# (its four passes, fake copies and bandwidths, no servers, no network)
# against the selection-sort walk of placement, side by side, in three cases.
#
#   bash bench/scheduler_cycle.sh [BUILD_DIR]          (default: build)
#   SCHEDULER_BENCH_REQUESTS=200 bash bench/scheduler_cycle.sh   (a shorter run)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
cmake --build "$build" -j"$(nproc)" --target scheduler_cycle_bench >/dev/null
exec "$build/bench/scheduler_cycle_bench"
