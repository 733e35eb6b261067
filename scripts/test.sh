#!/bin/bash
# Installs what is missing, builds, and runs every test; each test program
# runs in a private network namespace of its own (tests/bed/netns-run).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
dir=$(bash scripts/build.sh | tail -n 1)
# Leaks are checked; libtirpc's own (16 bytes per client it creates) are not ours.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(pwd)/tests/lsan.supp}
# Transfer threads are abandoned at exit by design, so thread leaks are no fault;
# the broker's own exit-time report is suppressed (tests/tsan.supp).
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=0 report_signal_unsafe=0 report_thread_leaks=0 suppressions=$(pwd)/tests/tsan.supp}
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)"
