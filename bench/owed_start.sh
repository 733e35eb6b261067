#!/bin/bash
# A start that owes 1,000 deletions of an earlier run, at 10,000 and
# 100,000 movies, side by side in one run: the time until the name is
# bound, and the time the owed work takes after it (the archive emulator
# behind vaultgate). Loopback only.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
exec tests/bed/netns-run "$build/bench/owed_start_bench"
