# 40-sm-standin.sh -- the stand-in stream manager (ONC RPC program 100236,
# versions 2 and 1, AUTH_SYS) over $run/titles, with rpcbind already up.
# Exports SM_HOST for the parts that follow.

if ! (exec 3<>/dev/tcp/127.0.0.1/111) 2>/dev/null; then
  rpcbind -f -w >"$run/rpcbind-sm.log" 2>&1 &
  pids+=($!)
  wait_port 111 || { echo "rpcbind did not start (it needs root): $(cat "$run/rpcbind-sm.log")" >&2; return 1; }
  echo "started rpcbind (pid ${pids[-1]}) on port 111"
fi

mkdir -p "$run/titles"
"$bin/tools/sm_standin/sm_standin" --log "$run/sm_calls.log" --players "${SM_PLAYERS:-2}" \
  "$run/titles" >"$run/sm_standin.log" 2>&1 &
pids+=($!)
wait_for grep -q registered "$run/sm_standin.log" ||
  { echo "the stand-in stream manager did not start: $(cat "$run/sm_standin.log")" >&2; return 1; }
export SM_HOST=127.0.0.1
echo "started the stand-in stream manager (pid ${pids[-1]}): $(head -n 1 "$run/sm_standin.log")"
echo "  titles in $run/titles, one line per call in $run/sm_calls.log"
