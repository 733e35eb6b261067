#!/bin/bash
# vaultgate_ops.sh -- what vaultgate adds to an operation: the listing (50
# names), a file status and a transfer's set-up (up to RETR accepted), each
# timed through vaultgate and as a plain FTP session doing the same
# commands, side by side in one run against the archive emulator. Prints the
# median milliseconds and their ratios (goal: at most 1.2). The 1 GiB
# retrieve of bench/vaultgate_retrieve.sh only times the FTP daemon, since
# vaultgate is not on the data path.
#   bench/vaultgate_ops.sh [BUILD_DIR]   (default: build; ROUNDS=N, default 50)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
bin=$(cd "${1:-build}" && pwd)

if [ "${KORU_NETNS:-}" != 1 ]; then
  cmake --build "$bin" -j"$(nproc)" --target vaultgate vaultgate_ops >/dev/null
  exec "$top/tests/bed/netns-run" bash "$top/bench/vaultgate_ops.sh" "$bin"
fi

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
  /usr/bin/python3 -c 'import socket,sys; s=socket.socket(); s.bind((sys.argv[1],0)); print(s.getsockname()[1])' "$1"
}
wait_for() {  # FILE TEXT: until FILE holds TEXT
  for _ in $(seq 200); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
  echo "timed out waiting for '$2' in $1" >&2; exit 1
}

mkdir -p "$run/archive" "$run/names"
for i in $(seq 50); do head -c 4096 /dev/urandom >"$run/archive/movie_$i.mpg"; done
password=$(head -c 8 /dev/urandom | od -An -tx1 | tr -d ' \n')
printf '%s\n' "$password" >"$run/password"
chmod 600 "$run/password"
ftp_port=$(free_port 127.0.0.1)
/usr/bin/python3 "$top/tools/ftp_archive/ftp_archive.py" --host 127.0.0.1 --port "$ftp_port" \
  --root "$run/archive" --user bench --password-file "$run/password" \
  --log "$run/commands.log" >"$run/archive.out" 2>"$run/archive.err" &
pids+=($!)
wait_for "$run/archive.out" "ready"

ns_port=$(free_port 127.0.0.1)
omniNames -start "$ns_port" -datadir "$run/names" -ORBendPoint "giop:tcp:127.0.0.1:$ns_port" \
  >"$run/names.log" 2>&1 &
pids+=($!)
echo "corbaloc::127.0.0.1:$ns_port/NameService" >"$run/NS.ior"
printf '127.0.0.1\n%s\n\nbench\n%s\n' "$ftp_port" "$password" >"$run/vaultgate.conf"
chmod 600 "$run/vaultgate.conf"
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$ns_port") 2>/dev/null && break; sleep 0.05; done
"$bin/src/servers/AS_proxy/server/vaultgate" -c "$run/vaultgate.conf" -n bench.vaultgate \
  -f "$run/NS.ior" >"$run/vaultgate.out" 2>&1 &
pids+=($!)
wait_for "$run/vaultgate.out" "has been bound"

"$bin/bench/vaultgate_ops" "$run/NS.ior" bench.vaultgate "$ftp_port" bench "$run/password" \
  movie_7.mpg "${ROUNDS:-50}"
