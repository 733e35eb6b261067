#!/bin/bash
# Installs what is missing, builds, and runs the system on loopback: the
# naming service, the stand-ins and the servers, each on 127.0.0.1. Prints
# what it started and keeps it running until Ctrl-C (or for DEMO_SECONDS).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
bash scripts/install-deps.sh
dir=$(bash scripts/build.sh | tail -n 1)
bin="$top/$dir"

run=$(mktemp -d /tmp/koru-demo-XXXXXX)
export ORBendPoint=giop:tcp:127.0.0.1:
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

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
# $bin, $run, $top, $ns_port, free_port, wait_for, wait_port and appends to
# pids.
for part in "$top"/scripts/demo.d/*.sh; do
  [ -f "$part" ] && . "$part"
done

echo "logs and files in $run"
echo "the naming service holds:"
nameclt -ORBInitRef "NameService=corbaloc::127.0.0.1:$ns_port/NameService" list || true
if [ -n "${DEMO_SECONDS:-}" ]; then
  sleep "$DEMO_SECONDS"
else
  echo "press Ctrl-C to stop"
  while true; do sleep 3600; done
fi
