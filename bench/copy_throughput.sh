#!/bin/bash
# One archive -> video server copy through koru_server beside the same
# transfer driven directly through the gateways (tools/copy_movie).
# COPY_BENCH_MIB sets the size (default 1024), COPY_BENCH_ROUNDS the rounds
# (8). Loopback only. It also prints what the journal of remote work adds to
# each copy.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target copy_throughput_bench >/dev/null
exec tests/bed/netns-run "$build/bench/copy_throughput_bench"
