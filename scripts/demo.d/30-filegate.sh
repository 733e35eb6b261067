# 30-filegate.sh -- the video-server gateway in front of the demo's stand-in
# content manager (20-cm-standin.sh), bound in the demo's naming service as
# "filegate", with its remote shut-down as "filegate_kill".

wait_for rpcinfo -T tcp 127.0.0.1 100243 1 ||
  { echo "no content manager answers on 127.0.0.1 for filegate" >&2; return 1; }
"$bin/src/servers/VFS_proxy/server/filegate" -h 127.0.0.1 -n filegate -k filegate_kill \
  -f "$run/NS.ior" >"$run/filegate.log" 2>&1 &
pids+=($!)
wait_for grep -q "The kill object has been bound to name filegate_kill" "$run/filegate.log" ||
  { echo "filegate did not start: $(cat "$run/filegate.log")" >&2; return 1; }
echo "started filegate (pid ${pids[-1]}) for the content manager on 127.0.0.1," \
  "bound as filegate and filegate_kill; its trace in $run/filegate.log"
