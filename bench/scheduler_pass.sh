#!/bin/bash
# scheduler_pass.sh -- benchmark of one scheduler pass that must evict 5
# copies on a full video server, with the real programs (koru_server,
# filegate over the content-manager stand-in, vaultgate over the archive
# emulator with a 100 ms log-in, then over vsftpd), at 100, 1,000 and 5,000
# movies whose other copies lie on two archives; and a pass with room to
# spare. Prints each pass's time and FTP sessions per archive, the ratios and
# their goals (see scheduler_pass_bench.cpp for the settings).
#
#   bash bench/scheduler_pass.sh [BUILD_DIR]          (default: build)
#   SCHED_PASS_SIZES="100 1000" SCHED_PASS_DAEMONS=emulator bash bench/scheduler_pass.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
source bench/lib.sh
bench_in_netns "$build" scheduler_pass_bench
echo "load: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
# The in-process catalogue that writes the save files traces its records: not shown.
"$build/bench/scheduler_pass_bench" | grep -v "^<\|^[[:space:]]"
