# lib.sh -- what the benchmark scripts share, sourced from the checkout's top
# after `set -euo pipefail`: the run's directory and the servers it started,
# both gone at the end; the private network namespace; free loopback ports;
# waits; omniNames, rpcbind, and the archive emulator with vaultgate.

# Every broker endpoint on loopback: nothing a benchmark sends leaves it.
export ORBendPoint=giop:tcp:127.0.0.1:
pids=()  # what was started, killed at the end

# bench_in_netns BUILD_DIR TARGET...: outside the private namespace, builds
# the targets and runs the calling script again inside one (does not return).
bench_in_netns() {
  local build=$1
  shift
  [ "${KORU_NETNS:-}" != 1 ] || return 0
  cmake --build "$build" -j"$(nproc)" --target "$@" >/dev/null
  exec "$(pwd)/tests/bed/netns-run" bash "$(pwd)/bench/$(basename "$0")" "$build"
}

# bench_dir BASE TEMPLATE: a new directory for the run, printed; /dev/shm
# for BASE shm when it can be written (keeps the disk out of the measure).
bench_dir() {
  local base=$1
  if [ "$base" = shm ]; then
    base=/tmp
    [ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
  fi
  mktemp -d "$base/$2"
}

# bench_cleanup_on DIR SIGNAL...: at those signals (EXIT among them), kills
# what pids holds, waits for it and removes DIR (kept when KEEP is set).
bench_cleanup_on() {
  bench_run_dir=$1
  shift
  trap bench_cleanup "$@"
}
bench_cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$bench_run_dir"
}

# free_port [HOST]: a TCP port nothing listens on now (HOST: 127.0.0.1).
free_port() {
  /usr/bin/python3 -c 'import socket,sys; s=socket.socket(); s.bind((sys.argv[1],0)); print(s.getsockname()[1])' \
    "${1:-127.0.0.1}"
}

# wait_for_text FILE TEXT: until FILE holds TEXT; ends the run after 10 s.
wait_for_text() {
  for _ in $(seq 200); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
  echo "timed out waiting for '$2' in $1" >&2; exit 1
}

# wait_for COMMAND...: until the command succeeds; ends the run after
# wait_tries (200) tries, 50 ms apart.
wait_for() {
  for _ in $(seq "${wait_tries:-200}"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.05; done
  echo "gave up waiting for: $*" >&2
  exit 1
}

# start_names DIR: omniNames on a free port with its data in DIR/names, its
# reference in DIR/NS.ior (ns_port set); returns once it answers.
start_names() {
  ns_port=$(free_port)
  mkdir -p "$1/names"
  omniNames -start "$ns_port" -datadir "$1/names" -ORBendPoint "giop:tcp:127.0.0.1:$ns_port" \
    >"$1/names.log" 2>&1 &
  pids+=($!)
  echo "corbaloc::127.0.0.1:$ns_port/NameService" >"$1/NS.ior"
  wait_for bash -c "exec 3<>/dev/tcp/127.0.0.1/$ns_port"
}

# start_rpcbind DIR: rpcbind, unless one answers on 127.0.0.1 already.
start_rpcbind() {
  if ! rpcinfo -p 127.0.0.1 >/dev/null 2>&1; then
    rpcbind -f -w >"$1/rpcbind.log" 2>&1 &
    pids+=($!)
    wait_for rpcinfo -p 127.0.0.1
  fi
}

# start_archive DIR: the archive emulator over DIR/archive, user bench with
# a fresh password (in $password and DIR/password); sets ftp_port.
start_archive() {
  password=$(head -c 8 /dev/urandom | od -An -tx1 | tr -d ' \n')
  printf '%s\n' "$password" >"$1/password"
  chmod 600 "$1/password"
  ftp_port=$(free_port 127.0.0.1)
  /usr/bin/python3 tools/ftp_archive/ftp_archive.py --host 127.0.0.1 --port "$ftp_port" \
    --root "$1/archive" --user bench --password-file "$1/password" \
    --log "$1/commands.log" >"$1/archive.out" 2>"$1/archive.err" &
  pids+=($!)
  wait_for_text "$1/archive.out" "ready"
}

# start_vaultgate DIR VAULTGATE: vaultgate in front of start_archive's
# archive, bound as bench.vaultgate in start_names' naming service.
start_vaultgate() {
  printf '127.0.0.1\n%s\n\nbench\n%s\n' "$ftp_port" "$password" >"$1/vaultgate.conf"
  chmod 600 "$1/vaultgate.conf"
  "$2" -c "$1/vaultgate.conf" -n bench.vaultgate -f "$1/NS.ior" >"$1/vaultgate.out" 2>&1 &
  pids+=($!)
  wait_for_text "$1/vaultgate.out" "has been bound"
}
