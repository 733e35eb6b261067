# 30-filegate.sh -- the video-server gateway, bound in the demo's naming
# service, in front of the demo's stand-in content manager (started here
# when no earlier part has registered one).

filegate_cm_up() { rpcinfo -T tcp 127.0.0.1 100243 1 >/dev/null 2>&1; }
filegate_wait() {  # condition command...
  for _ in $(seq 100); do "$@" && return 0; sleep 0.1; done
  return 1
}

if ! filegate_cm_up; then
  if ! rpcinfo -p 127.0.0.1 >/dev/null 2>&1; then
    rpcbind -f -w >"$run/rpcbind.log" 2>&1 &
    pids+=($!)
    filegate_wait rpcinfo -p 127.0.0.1 >/dev/null 2>&1 || { echo "rpcbind did not start" >&2; return 1; }
  fi
  mkdir -p "$run/titles"
  "$bin/tools/cm_standin/cm_standin" --log "$run/cm_calls.log" "$run/titles" \
    >"$run/cm_standin.log" 2>&1 &
  pids+=($!)
  filegate_wait filegate_cm_up || { echo "the stand-in content manager did not start" >&2; return 1; }
  echo "started the stand-in content manager on 127.0.0.1 (titles in $run/titles, calls in $run/cm_calls.log)"
fi

"$bin/src/servers/VFS_proxy/server/filegate" -h 127.0.0.1 -n filegate -k filegate_kill \
  -f "$run/NS.ior" >"$run/filegate.log" 2>&1 &
pids+=($!)
filegate_wait grep -q "The kill object has been bound to name filegate_kill" "$run/filegate.log" ||
  { echo "filegate did not start: $(cat "$run/filegate.log")" >&2; return 1; }
echo "started filegate (pid ${pids[-1]}) for the content manager on 127.0.0.1," \
  "bound as filegate and filegate_kill (log in $run/filegate.log)"
