#!/bin/bash
# filegate_relay.sh -- benchmark of the upload relay: 1 GiB over TCP through
# filegate (64 KiB socket buffers) into a content-manager data port and, in
# the same run, the same bytes through a plain read/write relay with the same
# buffers (the goal: filegate at least as fast) and with the buffers left to
# the kernel. Other relay forms can join the rounds (FILEGATE_BENCH_MODES),
# so that candidates are measured side by side. Every relay runs in a
# process of its own between the sender's and the content manager's, as
# filegate's does (one sharing the sender's process would switch between
# them more cheaply than any gateway could). Prints every round, the
# medians of the rates and of the relay's CPU time per GiB, the ratios (of
# the medians, and the median of each round's own ratio, which a busy
# machine moves less), the goal and whether it is met, and whether the
# stored bytes match, with the machine's load average before and after the
# rounds.
#
#   bash bench/filegate_relay.sh [BUILD_DIR]     (default: build)
#   FILEGATE_BENCH_MIB=256 bash bench/filegate_relay.sh   (a smaller run)
#   FILEGATE_BENCH_ROUNDS=7                               (default 5)
#   FILEGATE_BENCH_MODES="filegate plain64k splice256k splicemax splicemore"
#     (the modes of bench/filegate_bench_client.cpp; filegate and plain64k
#     are always among them)
#   FILEGATE_BENCH_BASELINE=/other/build/.../filegate
#     (adds the mode baseline: the same upload through that filegate, so
#     that two builds are measured side by side)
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
filegate_pid=$!
pids+=($!)
wait_for grep -q "The kill object has been bound" "$work/filegate.log"
baseline_pid=
if [ -n "${FILEGATE_BENCH_BASELINE:-}" ]; then
  "$FILEGATE_BENCH_BASELINE" -h 127.0.0.1 -n filegate_baseline -k filegate_baseline_kill \
    -f "$work/NS.ior" >"$work/baseline.log" 2>&1 &
  baseline_pid=$!
  pids+=($!)
  wait_for grep -q "The kill object has been bound" "$work/baseline.log"
fi

echo "making $mib MiB of random bytes..."
head -c "$((mib * 1048576))" /dev/urandom >"$work/source"
want=$(sha256sum <"$work/source" | cut -d' ' -f1)

# CPU seconds (user + system) that a process has used so far.
process_cpu() {  # pid
  awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$1/stat"
}

# One run of a mode: prints its rate and the relay's CPU seconds; fails when
# the upload or the bytes do.
run_mode() {  # mode title
  local line got cpu0 cpu gateway=filegate mode=$1 pid=$filegate_pid
  if [ "$1" = baseline ]; then
    gateway=filegate_baseline mode=filegate pid=$baseline_pid
  fi
  cpu0=$(process_cpu "$pid")
  line=$("$build/bench/filegate_bench_client" "$work/NS.ior" "$gateway" "$2" "$work/source" \
    "$mode") || { echo "$1: the upload failed: $line" >&2; return 1; }
  got=$(sha256sum <"$work/titles/$2" | cut -d' ' -f1)
  rm -f "$work/titles/$2"
  [ "$got" = "$want" ] || { echo "$1: the stored bytes differ from the sent ones" >&2; return 1; }
  cpu=$(echo "$line" | cut -d' ' -f5)
  # filegate's relay runs in its own process: its time is what that process used.
  [ "$cpu" != - ] ||
    cpu=$(awk -v a="$cpu0" -v b="$(process_cpu "$pid")" 'BEGIN { printf "%.2f", b - a }')
  echo "$(echo "$line" | cut -d' ' -f4) $cpu"
}

# The first run warms the page cache and the title store for all that follow.
run_mode plain64k warmup >/dev/null
# Other work on the machine moves every rate; the load beside the result says
# how quiet the run was.
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
read -r -a modes <<<"${FILEGATE_BENCH_MODES:-filegate plain64k plainkernel}"
for need in plain64k filegate; do
  [[ " ${modes[*]} " == *" $need "* ]] || modes=("$need" "${modes[@]}")
done
[ -z "$baseline_pid" ] || [[ " ${modes[*]} " == *" baseline "* ]] || modes+=(baseline)
count=${#modes[@]}
rounds=${FILEGATE_BENCH_ROUNDS:-5}
declare -A rates cpus
for round in $(seq "$rounds"); do
  # Each round starts with another mode, so that none always runs first.
  for k in $(seq 0 $((count - 1))); do
    mode=${modes[$(((round - 1 + k) % count))]}
    read -r r c < <(run_mode "$mode" "title_${mode}_$round") || exit 1
    [ -n "${r:-}" ] || exit 1
    rates[$mode]="${rates[$mode]:-} $r"
    cpus[$mode]="${cpus[$mode]:-} $(awk -v c="$c" -v m="$mib" 'BEGIN { printf "%.3f", c * 1024 / m }')"
    printf 'round %d  %-12s %8s MiB/s  relay CPU %6s s  bytes match\n' "$round" "$mode" "$r" "$c"
  done
done
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
declare -A rate cpu
for mode in "${modes[@]}"; do
  rate[$mode]=$(echo "${rates[$mode]}" | median)
  cpu[$mode]=$(echo "${cpus[$mode]}" | median)
done
echo "median of $rounds rounds of $mib MiB (every run's bytes matched; load average" \
  "$load_before before the rounds, $(cut -d' ' -f1-3 /proc/loadavg) after them):"
for mode in "${modes[@]}"; do
  printf '  %-12s %8s MiB/s  relay CPU %6s s per GiB\n' "$mode" "${rate[$mode]}" "${cpu[$mode]}"
done
# The median of one mode's own ratio to plain64k in each round.
round_ratio() {  # mode
  local -a a b
  read -r -a a <<<"${rates[$1]}"
  read -r -a b <<<"${rates[plain64k]}"
  for i in "${!a[@]}"; do awk -v x="${a[$i]}" -v y="${b[$i]}" 'BEGIN { printf "%.3f ", x / y }'; done |
    median
}
for mode in "${modes[@]}"; do
  [ "$mode" != plain64k ] || continue
  awk -v a="${rate[$mode]}" -v b="${rate[plain64k]}" -v m="$mode" -v r="$(round_ratio "$mode")" \
    'BEGIN { printf "%s / plain read/write relay (64 KiB buffers): %.2f (median of the rounds: %.2f)\n",
             m, a / b, r }'
done
awk -v a="${rate[filegate]}" -v b="${rate[plain64k]}" 'BEGIN {
  r = a / b
  printf "goal: filegate / plain read/write relay with the same 64 KiB buffers at least 1.0: %.2f, %s\n",
         r, (r >= 1.0 ? "met" : "NOT met") }'
