# 50-playgate.sh -- the stream-manager gateway in front of a stand-in stream
# manager (ONC RPC program 100236; started here unless one is registered),
# bound in the demo's naming service as "playgate", with its remote shut-down
# as "playgate_kill". The superuser's password comes from a private file.

if ! rpcinfo -T tcp 127.0.0.1 100236 2 >/dev/null 2>&1; then
  mkdir -p "$run/sm_titles"
  "$bin/tools/sm_standin/sm_standin" --players 2 --log "$run/sm_calls.log" "$run/sm_titles" \
    >"$run/sm_standin.log" 2>&1 &
  pids+=($!)
  wait_for grep -q registered "$run/sm_standin.log" ||
    { echo "the stand-in stream manager did not start: $(cat "$run/sm_standin.log")" >&2; return 1; }
  echo "started the stand-in stream manager (pid ${pids[-1]}) with players player-0 and player-1;"
  echo "  one line per call in $run/sm_calls.log"
fi

mkdir -p "$run/playgate"
(umask 077 && echo "${PLAYGATE_ROOT_PASSWORD:-demo}" >"$run/playgate/root.pw")
echo "player-0:root" >"$run/playgate/playersOwners"
(cd "$run/playgate" && exec "$bin/src/servers/MSM_proxy/server/playgate" -R root.pw \
  -h "${SM_HOST:-127.0.0.1}" -n playgate -k playgate_kill -f "$run/NS.ior") >"$run/playgate.log" 2>&1 &
pids+=($!)
wait_for grep -q "The kill object has been bound to name playgate_kill" "$run/playgate.log" ||
  { echo "playgate did not start: $(cat "$run/playgate.log")" >&2; return 1; }
echo "started playgate (pid ${pids[-1]}) for the stream manager on 127.0.0.1, bound as" \
  "playgate and playgate_kill; player-0 owned by root, player-1 a zombi player;" \
  "its trace in $run/playgate.log"
