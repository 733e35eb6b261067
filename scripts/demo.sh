#!/bin/bash
# Installs what is missing, builds what it runs, and runs the system on
# loopback: the naming service, the stand-ins and the servers, each on
# 127.0.0.1. Prints what it started and keeps it running until Ctrl-C or
# kill (or for DEMO_SECONDS); either stops at once everything it started.
# DEMO_BIN names a build directory already built: nothing is installed or
# built then.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
if [ -n "${DEMO_BIN:-}" ]; then
  bin=$DEMO_BIN
else
  bash scripts/install-deps.sh
  # What the demo runs, and nothing else: of the tests, only the archive
  # lister that shows what vaultgate sees.
  targets=(koru_server koru_client vaultgate filegate playgate cm_standin sm_standin
           copy_movie request_movie)
  grep -qs "^KORU_TESTS:BOOL=OFF" build/CMakeCache.txt || targets+=(vaultgate_client)
  dir=$(bash scripts/build.sh "${targets[@]}" | tail -n 1)
  bin="$top/$dir"
fi

run=$(mktemp -d "${TMPDIR:-/tmp}/koru-demo-XXXXXX")
export ORBendPoint=giop:tcp:127.0.0.1:
# Each job started below gets a process group of its own, so that a stop
# reaches all it started (a pipeline's parts, a program's children).
set -m
pids=()
stopping=""
# Ends every job, newest first, and waits for them; whatever has not ended
# ten seconds after SIGTERM is killed.
cleanup() {
  [ -n "$stopping" ] && return
  stopping=1
  local p i watchdog
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    p=${pids[i]}
    kill -TERM -- "-$p" 2>/dev/null || kill -TERM "$p" 2>/dev/null || true
  done
  if [ ${#pids[@]} -ne 0 ]; then
    (sleep 10; for p in "${pids[@]}"; do kill -KILL -- "-$p" 2>/dev/null || true; done) \
      >/dev/null 2>&1 &
    watchdog=$!
    wait "${pids[@]}" 2>/dev/null || true
    kill -KILL -- "-$watchdog" 2>/dev/null || true
    wait "$watchdog" 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'echo; echo "stopping: everything the demo started ends"; cleanup; exit 130' INT
trap 'cleanup; exit 143' TERM
trap 'cleanup; exit 129' HUP

# step command...: runs a step of the demo as a job of its own and waits for
# it. Bash runs a trap only once a command in the foreground has ended, but
# breaks off a wait at once.
step() {
  "$@" &
  pids+=($!)
  local rc=0
  wait "${pids[-1]}" || rc=$?
  unset 'pids[-1]'  # ended: its number may be another's soon
  return "$rc"
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
# wait_for command...: polls until the command succeeds, for ten seconds.
wait_for() {
  for _ in $(seq 100); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
wait_port() {
  wait_for answers "$1" || { echo "nothing answers on 127.0.0.1:$1" >&2; return 1; }
}

# The naming service.
ns_port=${NS_PORT:-$(free_port)}
mkdir -p "$run/names"
omniNames -start "$ns_port" -datadir "$run/names" \
  -ORBendPoint "giop:tcp:127.0.0.1:$ns_port" >"$run/omniNames.log" 2>&1 &
pids+=($!)
wait_port "$ns_port"
echo "corbaloc::127.0.0.1:$ns_port/NameService" >"$run/NS.ior"
echo "started omniNames on 127.0.0.1:$ns_port (reference in $run/NS.ior)"

# Each further server starts from its own script, in name order; each uses
# $bin, $run, $top, $ns_port, free_port, wait_for, wait_port and step, and
# appends to pids.
for part in "$top"/scripts/demo.d/*.sh; do
  [ -f "$part" ] && . "$part"
done

echo "logs and files in $run"
echo "the naming service holds:"
nameclt -ORBInitRef "NameService=corbaloc::127.0.0.1:$ns_port/NameService" list || true
if [ -n "${DEMO_SECONDS:-}" ]; then
  sleep "$DEMO_SECONDS" &
  pids+=($!)
  wait "${pids[-1]}"
else
  echo "press Ctrl-C to stop"
  sleep infinity &
  pids+=($!)
  wait "${pids[-1]}"
fi
