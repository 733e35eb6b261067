#!/bin/bash
# koru_server benchmarks, side by side in one run: round trips against a
# bare call to the same process, latency during a burst of log-ins and
# during floods of guessed session numbers (the last from 3,000
# connections, with the refusals' pace and another host's answer), during
# one host's guesses of a password (with the pace of the wrong ones and
# another host's valid log-in), and the cost of an atomic save against one
# plain write + fsync. Loopback only.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
# One connection per calling thread, so that the measuring client never
# queues behind the burst inside its own broker.
export ORBmaxGIOPConnectionPerServer=64
exec tests/bed/netns-run "$build/bench/koru_server_bench"
