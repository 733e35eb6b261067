#!/bin/bash
# filegate_relay.sh -- benchmark of the upload relay: 1 GiB over TCP through
# filegate (which splices through a pipe, with its 64 KiB socket buffers)
# into a content-manager data port and, in the same run, the same bytes
# through a plain read/write relay with the buffers left to the kernel, and
# through one with filegate's 64 KiB buffers. Prints the rates, the ratios
# and whether the stored bytes match.
#
#   bash bench/filegate_relay.sh [BUILD_DIR]     (default: build)
#   FILEGATE_BENCH_MIB=256 bash bench/filegate_relay.sh   (a smaller run)
#
# Everything runs on loopback inside a private network namespace when one can
# be made (as the tests do), with its own omniNames, rpcbind and stand-in.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
build=$(cd "${1:-build}" && pwd)
bench_in_netns "$build" filegate cm_standin filegate_bench_client

mib=${FILEGATE_BENCH_MIB:-1024}
work=$(bench_dir shm filegate-bench-XXXXXX)
bench_cleanup_on "$work" EXIT

mkdir -p "$work/titles"
start_names "$work"
start_rpcbind "$work"
"$build/tools/cm_standin/cm_standin" "$work/titles" >"$work/cm_standin.log" 2>&1 &
pids+=($!)
wait_for rpcinfo -T tcp 127.0.0.1 100243 1

"$build/src/servers/VFS_proxy/server/filegate" -h 127.0.0.1 -n filegate -k filegate_kill \
  -f "$work/NS.ior" >"$work/filegate.log" 2>&1 &
pids+=($!)
wait_for grep -q "The kill object has been bound" "$work/filegate.log"

echo "making $mib MiB of random bytes..."
head -c "$((mib * 1048576))" /dev/urandom >"$work/source"
want=$(sha256sum <"$work/source" | cut -d' ' -f1)

# One run of a mode: prints its rate; fails when the upload or the bytes do.
run_mode() {  # mode title
  local line got
  line=$("$build/bench/filegate_bench_client" "$work/NS.ior" filegate "$2" "$work/source" "$1") ||
    { echo "$1: the upload failed: $line" >&2; return 1; }
  got=$(sha256sum <"$work/titles/$2" | cut -d' ' -f1)
  rm -f "$work/titles/$2"
  [ "$got" = "$want" ] || { echo "$1: the stored bytes differ from the sent ones" >&2; return 1; }
  echo "$line" | cut -d' ' -f4
}

# The first run warms the page cache and the title store for all that follow.
run_mode plain64k warmup >/dev/null
modes=(filegate plain64k plainkernel)
rounds=${FILEGATE_BENCH_ROUNDS:-5}
declare -A rates
for round in $(seq "$rounds"); do
  # Each round starts with another mode, so that none always runs first.
  for k in 0 1 2; do
    mode=${modes[$(((round - 1 + k) % 3))]}
    r=$(run_mode "$mode" "title_${mode}_$round") || exit 1
    rates[$mode]="${rates[$mode]:-} $r"
    printf 'round %d  %-12s %8s MiB/s  bytes match\n' "$round" "$mode" "$r"
  done
done
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
declare -A rate
for mode in "${modes[@]}"; do rate[$mode]=$(echo "${rates[$mode]}" | median); done
echo "median of $rounds rounds of $mib MiB (every run's bytes matched):"
for mode in "${modes[@]}"; do printf '  %-12s %8s MiB/s\n' "$mode" "${rate[$mode]}"; done
ratio=$(awk -v a="${rate[filegate]}" -v b="${rate[plainkernel]}" 'BEGIN { printf "%.2f", a / b }')
fixed=$(awk -v a="${rate[filegate]}" -v b="${rate[plain64k]}" 'BEGIN { printf "%.2f", a / b }')
echo "filegate / plain read/write relay (kernel's buffers): $ratio (goal: at least 1.0)"
echo "filegate / plain read/write relay (64 KiB buffers): $fixed"
