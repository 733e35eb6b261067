#!/bin/bash
# vaultgate_ops.sh -- what vaultgate adds to an operation: the listing (50
# names), a file status and a transfer's set-up (up to RETR accepted), each
# timed through vaultgate and as a plain FTP session doing the same
# commands, side by side in one run against the archive emulator. Prints the
# median milliseconds and their ratios, the goal (at most 1.2) and whether
# it is met. The 1 GiB retrieve of bench/vaultgate_retrieve.sh only times
# the FTP daemon, since vaultgate is not on the data path.
#   bench/vaultgate_ops.sh [BUILD_DIR]   (default: build; ROUNDS=N, default 300)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
bin=$(cd "${1:-build}" && pwd)
bench_in_netns "$bin" vaultgate vaultgate_ops

run=$(bench_dir /tmp koru-bench-XXXXXX)
bench_cleanup_on "$run" EXIT INT TERM

mkdir -p "$run/archive"
for i in $(seq 50); do head -c 4096 /dev/urandom >"$run/archive/movie_$i.mpg"; done
start_archive "$run"
start_names "$run"
start_vaultgate "$run" "$bin/src/servers/AS_proxy/server/vaultgate"

"$bin/bench/vaultgate_ops" "$run/NS.ior" bench.vaultgate "$ftp_port" bench "$run/password" \
  movie_7.mpg "${ROUNDS:-300}"
