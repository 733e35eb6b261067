# 60-client.sh -- the administrator's session through koru_client on a
# terminal of its own: the session pieces in client.d, in name order (log-in,
# registration of the demo's servers, directories, listings; insert and
# request pieces join there), printed as the user sees them.

if [ -n "${koru_client:-}" ] && [ -x "$koru_client" ]; then
  echo "a koru_client session as root (commands in $top/scripts/demo.d/client.d):"
  mkdir -p "$run/client/here"
  cat "$top"/scripts/demo.d/client.d/*.koru >"$run/client/session"
  (cd "$run/client/here" && NS_IOR_FILE="$run/NS.ior" /usr/bin/python3 \
    "$top/scripts/demo.d/koru_session.py" "$koru_home/passwords" "$koru_client" -nkoru \
    <"$run/client/session") | sed 's/^/  /' ||
    { echo "the client session did not run to its end" >&2; return 1; }
fi
