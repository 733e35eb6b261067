#!/bin/bash
# The text client's overhead: 10,000 "pwd" commands piped through
# koru_client against 10,000 get_current_path calls in a plain broker loop,
# both against the same server, five rounds side by side (the best of each
# compared); the overhead should be at most 10 %. Measured against the real
# koru_server (logged in as a user without password: the client has no
# terminal, so it sends an empty one) and against the tests' recording
# user_interface server, which answers at once and so shows the client's own
# cost most sharply. Then a 1 GiB word piped in: dropped in bounded memory
# (peak resident size printed next to that of the pwd run).
#   bench/client_pwd.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(cd "${1:-build}" && pwd)
client=$bin/koru_client
loop=$bin/tests/pwd_loop
server=$bin/tests/recording_server
koru=$bin/koru_server
for p in "$client" "$loop" "$server" "$koru"; do
  [ -x "$p" ] || { echo "not built: $p (build koru_client, pwd_loop, recording_server, koru_server)" >&2; exit 2; }
done
n=${N:-10000}

run=$(mktemp -d /tmp/koru-bench-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$run"
}
trap cleanup EXIT INT TERM
export ORBendPoint=giop:tcp:127.0.0.1:

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
wait_for() {  # FILE TEXT: until FILE holds TEXT
  for _ in $(seq 200); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
  echo "timed out waiting for '$2' in $1" >&2; exit 1
}
now() { date +%s.%N; }

mkdir -p "$run/names"
ns_port=$(free_port)
omniNames -start "$ns_port" -datadir "$run/names" -ORBendPoint "giop:tcp:127.0.0.1:$ns_port" \
  >"$run/names.log" 2>&1 &
pids+=($!)
echo "corbaloc::127.0.0.1:$ns_port/NameService" >"$run/NS.ior"
export NS_IOR_FILE=$run/NS.ior
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$ns_port") 2>/dev/null && break; sleep 0.05; done
: >"$run/script"
"$server" -n bench.main -s "$run/script" -l /dev/null >"$run/server.out" 2>&1 &
pids+=($!)
wait_for "$run/server.out" "bound bench.main"

mkdir -p "$run/koru"
echo "bench:qJ:5:/" >"$run/koru/user_data_file"
(cd "$run/koru" && VFS_HOME="$run/koru" exec "$koru" -nbench.koru) >"$run/koru.out" 2>&1 &
pids+=($!)
wait_for "$run/koru.out" "has been bound to name bench.koru"

awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) print "pwd" }' >"$run/input"
{ echo "login bench"; cat "$run/input"; } >"$run/login_input"

# measure TITLE NAME INPUT [USER]: five rounds of the client and the loop,
# wall time and the processor time each used (user + system), which the load
# of other processes on the machine disturbs less.
measure() {
  echo "$1"
  printf '%-6s %10s %10s %9s %10s %10s %9s\n' round "client s" "loop s" overhead \
    "client cpu" "loop cpu" overhead
  local best=() ratios=() round c l cc lc
  for round in 1 2 3 4 5; do
    # No terminal, so a log-in sends the empty password.
    /usr/bin/time -f '%e %U %S' -o "$run/t_client" setsid -w "$client" -n "$2" <"$3" \
      >"$run/client.out" 2>/dev/null || true
    /usr/bin/time -f '%e %U %S' -o "$run/t_loop" "$loop" -n "$2" "$n" ${4:+"$4"} >/dev/null
    # The client ends with status 1 at the end of its input, as designed, and
    # time says so on a line of its own before the figures.
    read -r c cu cs < <(tail -n 1 "$run/t_client")
    read -r l lu ls <"$run/t_loop"
    cc=$(awk -v a="$cu" -v b="$cs" 'BEGIN { print a + b }')
    lc=$(awk -v a="$lu" -v b="$ls" 'BEGIN { print a + b }')
    printf '%-6s %10.2f %10.2f %8.1f%% %10.2f %10.2f %8.1f%%\n' "$round" "$c" "$l" "$(pct "$c" "$l")" \
      "$cc" "$lc" "$(pct "$cc" "$lc")"
    ratios+=("$(pct "$c" "$l")")
    best=($(awk -v c="$c" -v l="$l" -v cc="$cc" -v lc="$lc" -v b="${best[*]:-}" 'BEGIN {
      if (b == "") { print c, l, cc, lc; exit }
      split(b, x, " ");
      print (c < x[1] ? c : x[1]), (l < x[2] ? l : x[2]), (cc < x[3] ? cc : x[3]), (lc < x[4] ? lc : x[4]) }'))
  done
  [ "$(grep -c 'Current path: /$' "$run/client.out")" -ge "$n" ] || { echo "the client did not answer every pwd" >&2; exit 1; }
  printf '%-6s %10.2f %10.2f %8.1f%% %10.2f %10.2f %8.1f%%  (best of each; goal: at most 10 %%)\n' \
    best "${best[0]}" "${best[1]}" "$(pct "${best[0]}" "${best[1]}")" \
    "${best[2]}" "${best[3]}" "$(pct "${best[2]}" "${best[3]}")"
  # A round pairs the two runs in time, so its ratio shares the load they met.
  printf 'median of the paired rounds (wall time): %.1f%%\n' \
    "$(printf '%s\n' "${ratios[@]}" | sort -g | sed -n 3p)"
}
pct() { awk -v c="$1" -v l="$2" 'BEGIN { if (l > 0) print (c / l - 1) * 100; else print 0 }'; }

echo "calls per run: $n (each run includes its start-up and name lookup)"
measure "against koru_server (with a log-in):" bench.koru "$run/login_input" bench
measure "against the recording server:" bench.main "$run/input"

# koru_client ends with status 1 at the end of its input, as designed.
rss() { { /usr/bin/time -f %M "$@" 2>&1 >/dev/null || true; } | tail -n 1; }
pwd_rss=$(rss "$client" -n bench.main <"$run/input")
t0=$(now)
big_rss=$( { head -c 1073741824 /dev/zero | tr '\0' x; printf ' pwd\n'; } |
           { /usr/bin/time -f %M "$client" -n bench.main 2>&1 >"$run/big.out" || true; } | tail -n 1)
t1=$(now)
grep -q "Word longer than 499 characters" "$run/big.out" || { echo "the 1 GiB word was not refused" >&2; exit 1; }
grep -q "Current path: /$" "$run/big.out" || { echo "the word after the 1 GiB word was lost" >&2; exit 1; }
printf 'peak resident size: %s KiB for %s pwd commands, %s KiB with a 1 GiB word piped in (%.1f s)\n' \
  "$pwd_rss" "$n" "$big_rss" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')"
