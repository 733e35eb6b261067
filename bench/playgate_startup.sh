#!/bin/bash
# playgate_startup.sh -- benchmark of playgate's start-up: the time from the
# program's start to "SERVER CREATED!" with 1,000 and with 5,000 players
# already on the stand-in stream manager, each with an owner line, measured
# in one run; prints both, their ratio, and the ratio that N log N growth
# would give (the goal is to stay at or below it).
#
#   bash bench/playgate_startup.sh [BUILD_DIR]     (default: build)
#   PLAYGATE_BENCH_ROUNDS=5 bash bench/playgate_startup.sh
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

# One start with n players: prints the seconds to "SERVER CREATED!".
start_once() {  # n
  local n=$1 dir="$work/run-$1" sm gate t0 t1
  rm -rf "$dir" && mkdir -p "$dir"
  awk -v n="$n" 'BEGIN { for (i = 0; i < n; ++i) printf "player-%d:user-%d\n", i, i % 50 }' \
    >"$dir/playersOwners"
  "$build/tools/sm_standin/sm_standin" --players "$n" "$work/titles" >"$dir/sm.log" 2>&1 &
  sm=$!
  wait_for grep -q registered "$dir/sm.log"
  t0=$(date +%s.%N)
  (cd "$dir" && exec "$build/src/servers/MSM_proxy/server/playgate" -r pw -h 127.0.0.1 \
    -n pg -k pg_kill -i "$nowhere" >"$dir/out" 2>"$dir/err") &
  gate=$!
  while ! grep -q "SERVER CREATED!" "$dir/out" 2>/dev/null; do
    if ! kill -0 "$gate" 2>/dev/null && ! grep -q "SERVER CREATED!" "$dir/out"; then
      echo "playgate ended before its start-up was done:" >&2
      cat "$dir/err" >&2
      exit 1
    fi
    sleep 0.005
  done
  t1=$(date +%s.%N)
  kill "$gate" 2>/dev/null || true
  wait "$gate" 2>/dev/null || true
  kill "$sm"
  wait "$sm" 2>/dev/null || true
  grep -q "Length of local list of players: $n" "$dir/out" ||
    { echo "playgate did not list $n players" >&2; exit 1; }
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
}

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
rounds=${PLAYGATE_BENCH_ROUNDS:-3}
small=1000 large=5000
s_times="" l_times=""
for round in $(seq "$rounds"); do
  # Each round starts with the other size, so that neither always runs first.
  if [ $((round % 2)) = 1 ]; then order="$small $large"; else order="$large $small"; fi
  for n in $order; do
    t=$(start_once "$n")
    printf 'round %d  %5d players  %7s s to SERVER CREATED!\n' "$round" "$n" "$t"
    if [ "$n" = "$small" ]; then s_times="$s_times $t"; else l_times="$l_times $t"; fi
  done
done
ts=$(echo "$s_times" | median)
tl=$(echo "$l_times" | median)
echo "median of $rounds rounds: $small players ${ts} s, $large players ${tl} s"
awk -v a="$ts" -v b="$tl" -v n="$small" -v m="$large" 'BEGIN {
  printf "ratio %d/%d players: %.2f (N log N would give %.2f; goal: at most that)\n",
         m, n, b / a, (m * log(m)) / (n * log(n)) }'
