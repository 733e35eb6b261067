#!/bin/bash
# Moves a 1 GiB file from the archive emulator to a TCP sink on 127.0.0.2
# twice in one run: through vaultgate (retrieve_file: the archive connects to
# the sink) and with curl in active mode (RETR to curl's own PORT listener),
# and prints both rates and their ratio. vaultgate is only on the control
# path, so the ratio should be 0.95 or better.
#   bench/vaultgate_retrieve.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
top=$(pwd)
bin=$(cd "${1:-build}" && pwd)
vaultgate=$bin/src/servers/AS_proxy/server/vaultgate
client=$bin/tests/vaultgate_client
for p in "$vaultgate" "$client"; do
  [ -x "$p" ] || { echo "not built: $p (build the targets vaultgate and vaultgate_client)" >&2; exit 2; }
done

run=$(bench_dir /tmp koru-bench-XXXXXX)
bench_cleanup_on "$run" EXIT INT TERM
rate() { awk -v n="$1" -v s="$2" 'BEGIN { print n / s / 1048576 }'; }

# The archive with a 1 GiB file (sparse: the disk does not limit the run).
mkdir -p "$run/archive"
truncate -s 1G "$run/archive/big.bin"
cat "$run/archive/big.bin" >/dev/null  # into the page cache before any round
size=$(stat -c %s "$run/archive/big.bin")
start_archive "$run"
start_names "$run"
start_vaultgate "$run" "$vaultgate"

# Each round moves the file both ways, one after the other; the best round
# of each counts, since other work on the machine only ever slows a round.
# vaultgate's time runs from creating the client object (its test login
# included) to the latch's release; curl's from its connect to its end.
printf 'machine 127.0.0.1 login bench password %s\n' "$password" >"$run/netrc"
chmod 600 "$run/netrc"
rounds=${ROUNDS:-3}
best_gate=0 best_curl=0
for round in $(seq "$rounds"); do
  sink_port=$(free_port 127.0.0.2)
  /usr/bin/python3 "$top/bench/vaultgate_sink.py" 127.0.0.2 "$sink_port" >"$run/sink.out" &
  sink=$!
  wait_for_text "$run/sink.out" "listening"
  "$client" -n bench.vaultgate -f "$run/NS.ior" retrieve big.bin 127.0.0.2 "$sink_port" \
    >"$run/client.out"
  wait "$sink"
  gate_bytes=$(tail -n 1 "$run/sink.out")
  gate_secs=$(awk '{ print $(NF - 1) }' "$run/client.out")
  [ "$gate_bytes" = "$size" ] || { echo "vaultgate moved $gate_bytes of $size bytes" >&2; exit 1; }
  grep -q lm_success "$run/client.out" || { cat "$run/client.out" >&2; exit 1; }

  read -r curl_bytes curl_secs < <(curl -s --netrc-file "$run/netrc" -P 127.0.0.2 \
    "ftp://127.0.0.1:$ftp_port/big.bin" -o /dev/null -w '%{size_download} %{time_total}\n')
  [ "$curl_bytes" = "$size" ] || { echo "curl moved $curl_bytes of $size bytes" >&2; exit 1; }

  gate_rate=$(rate "$size" "$gate_secs")
  curl_rate=$(rate "$size" "$curl_secs")
  printf 'round %d: vaultgate %8.1f MiB/s (%.3f s), curl %8.1f MiB/s (%.3f s)\n' \
    "$round" "$gate_rate" "$gate_secs" "$curl_rate" "$curl_secs"
  best_gate=$(awk -v a="$best_gate" -v b="$gate_rate" 'BEGIN { print (b > a ? b : a) }')
  best_curl=$(awk -v a="$best_curl" -v b="$curl_rate" 'BEGIN { print (b > a ? b : a) }')
done

printf 'file: %d bytes, best of %d rounds\n' "$size" "$rounds"
printf 'vaultgate (retrieve_file, PORT to the sink): %8.1f MiB/s\n' "$best_gate"
printf 'curl (active-mode RETR):                     %8.1f MiB/s\n' "$best_curl"
printf 'ratio vaultgate/curl:                        %8.3f (goal: 0.95 or better)\n' \
  "$(awk -v a="$best_gate" -v b="$best_curl" 'BEGIN { print a / b }')"
