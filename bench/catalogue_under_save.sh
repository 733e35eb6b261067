#!/bin/bash
# A catalogue of 100,000 movies under saves, side by side in one run:
# another client's reads (get_current_path, a small directory's listing)
# with no save running and while one client changes the catalogue as fast
# as it is answered (goal: p99 within 2 ms), and that client's wait for
# each change against the time of one save (goal: at most 2 times).
# Loopback only; the home on the disk of /tmp.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
exec tests/bed/netns-run "$build/bench/catalogue_under_save_bench"
