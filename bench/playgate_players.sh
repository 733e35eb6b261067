#!/bin/bash
# playgate_players.sh -- player operations through playgate with 10 and with
# 10,000 registered clients, side by side in one run (two gateways in front
# of one stand-in stream manager), printed as the median time per call and
# the ratio of the two. The goal is a flat ratio: clients are found in a map.
#
#   bash bench/playgate_players.sh [BUILD_DIR]     (default: build)
#
# Everything runs on loopback inside a private network namespace, as the
# tests do.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" -j"$(nproc)" --target playgate sm_standin playgate_players_bench >/dev/null
exec tests/bed/netns-run "$build/bench/playgate_players_bench"
