#!/bin/bash
# The main road's cost: request_movie until the movie's copy is complete
# and locked on the video server, beside the same copy alone driven directly
# through the gateways (tools/copy_movie). COPY_BENCH_MIB sets the size
# (default 1024), MAIN_ROAD_ROUNDS the rounds (6). Loopback only.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target main_road_bench >/dev/null
exec tests/bed/netns-run "$build/bench/main_road_bench"
