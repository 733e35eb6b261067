#!/bin/bash
# playgate_startup.sh -- benchmark of playgate's start-up: the time from the
# program's start to "SERVER CREATED!" with 1,000, 5,000 and 10,000 players
# already on the stand-in stream manager, each with an owner line, measured
# in one run, in rounds that start with a different size each; prints the
# medians, the ratios of the larger sizes to 1,000 players, the ratio that
# N log N growth would give (the goal is to stay at or below it) and whether
# each goal is met, and the stand-in's own CPU time (it answers two calls
# per player).
#
#   bash bench/playgate_startup.sh [BUILD_DIR]     (default: build)
#   PLAYGATE_BENCH_ROUNDS=5 bash bench/playgate_startup.sh   (default 3)
#
# Everything runs on loopback inside a private network namespace when one can
# be made (as the tests do), with its own rpcbind and stand-in. The gateway
# needs no naming service before that line, so none is started: it stops at
# the naming-service step and is not waited for.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
build=$(cd "${1:-build}" && pwd)
bench_in_netns "$build" playgate sm_standin

work=$(bench_dir shm playgate-bench-XXXXXX)
bench_cleanup_on "$work" EXIT
wait_tries=600  # the stand-in makes its players before it registers

start_rpcbind "$work"
mkdir -p "$work/titles"
nowhere="corbaloc::127.0.0.1:$(free_port)/NameService"

# CPU seconds (user + system) that process pid has used so far.
cpu_of() {
  awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$1/stat"
}

# One start with n players: prints the seconds to "SERVER CREATED!" and the
# stand-in's CPU seconds meanwhile.
start_once() {  # n
  local n=$1 dir="$work/run-$1" sm gate t0 t1 c0 c1
  rm -rf "$dir" && mkdir -p "$dir"
  awk -v n="$n" 'BEGIN { for (i = 0; i < n; ++i) printf "player-%d:user-%d\n", i, i % 50 }' \
    >"$dir/playersOwners"
  "$build/tools/sm_standin/sm_standin" --players "$n" "$work/titles" >"$dir/sm.log" 2>&1 &
  sm=$!
  wait_for grep -q registered "$dir/sm.log"
  c0=$(cpu_of "$sm")
  t0=$(date +%s.%N)
  (cd "$dir" && exec "$build/src/servers/MSM_proxy/server/playgate" -r pw -h 127.0.0.1 \
    -n pg -k pg_kill -i "$nowhere" >"$dir/out" 2>"$dir/err") &
  gate=$!
  # Only the output's end is searched: the whole of it grows with the
  # players, and reading it every few milliseconds would take the CPU that
  # is being measured.
  while ! tail -c 4096 "$dir/out" 2>/dev/null | grep -q "SERVER CREATED!"; do
    if ! kill -0 "$gate" 2>/dev/null && ! grep -q "SERVER CREATED!" "$dir/out"; then
      echo "playgate ended before its start-up was done:" >&2
      cat "$dir/err" >&2
      exit 1
    fi
    sleep 0.005
  done
  t1=$(date +%s.%N)
  c1=$(cpu_of "$sm")
  kill "$gate" 2>/dev/null || true
  wait "$gate" 2>/dev/null || true
  kill "$sm"
  wait "$sm" 2>/dev/null || true
  grep -q "Length of local list of players: $n" "$dir/out" ||
    { echo "playgate did not list $n players" >&2; exit 1; }
  awk -v a="$t0" -v b="$t1" -v c="$c0" -v d="$c1" 'BEGIN { printf "%.3f %.2f\n", b - a, d - c }'
}

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
rounds=${PLAYGATE_BENCH_ROUNDS:-3}
sizes=(1000 5000 10000)
declare -A times cpus
for round in $(seq "$rounds"); do
  # Each round starts with another size, so that none always runs first.
  for k in 0 1 2; do
    n=${sizes[$(((round - 1 + k) % 3))]}
    read -r t c < <(start_once "$n")
    [ -n "${c:-}" ] || exit 1
    printf 'round %d  %5d players  %7s s to SERVER CREATED!  (stand-in CPU %s s)\n' \
      "$round" "$n" "$t" "$c"
    times[$n]="${times[$n]:-} $t"
    cpus[$n]="${cpus[$n]:-} $c"
  done
done
echo "median of $rounds rounds:"
for n in "${sizes[@]}"; do
  printf '  %5d players  %7s s  (stand-in CPU %s s)\n' "$n" "$(echo "${times[$n]}" | median)" \
    "$(echo "${cpus[$n]}" | median)"
done
small=${sizes[0]}
ts=$(echo "${times[$small]}" | median)
for n in "${sizes[@]:1}"; do
  awk -v a="$ts" -v b="$(echo "${times[$n]}" | median)" -v n="$small" -v m="$n" 'BEGIN {
    r = b / a; g = (m * log(m)) / (n * log(n))
    printf "goal: %d/%d players at most N log N (%.2f): %.2f, %s\n", m, n, g, r,
           (r <= g ? "met" : "NOT met") }'
done
