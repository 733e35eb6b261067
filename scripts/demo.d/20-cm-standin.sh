# 20-cm-standin.sh -- rpcbind (only when nothing answers on 127.0.0.1:111) and
# the stand-in content manager (ONC RPC program 100243) over $run/titles.

if ! (exec 3<>/dev/tcp/127.0.0.1/111) 2>/dev/null; then
  rpcbind -f -w >"$run/rpcbind.log" 2>&1 &
  pids+=($!)
  wait_port 111 || { echo "rpcbind did not start (it needs root): $(cat "$run/rpcbind.log")" >&2; return 1; }
  echo "started rpcbind (pid ${pids[-1]}) on port 111"
fi

mkdir -p "$run/titles"
"$bin/tools/cm_standin/cm_standin" --log "$run/cm_calls.log" "$run/titles" \
  >"$run/cm_standin.log" 2>&1 &
pids+=($!)
wait_for grep -q registered "$run/cm_standin.log" ||
  { echo "the stand-in content manager did not start: $(cat "$run/cm_standin.log")" >&2; return 1; }
echo "started the stand-in content manager (pid ${pids[-1]}): $(head -n 1 "$run/cm_standin.log")"
echo "  titles in $run/titles, one line per call in $run/cm_calls.log"
