# 60-client.sh -- the administrator's session through koru_client on a
# terminal of its own: the session pieces in client.d, in name order (log-in,
# registration of the demo's servers, directories, insert, request,
# listings, then the guest's request of the movie), printed as the user
# sees them. The movie that the session
# inserts comes from a sender started here: it connects once koru_server's
# upload listens on @SENDER_PORT@ and sends a megabyte. DEMO_CLIENT=no leaves
# the session out, so that a user can type the README's first session on a
# catalogue as fresh as the start left it.

if [ "${DEMO_CLIENT:-yes}" != no ] && [ -n "${koru_client:-}" ] && [ -x "$koru_client" ]; then
  echo "a koru_client session as root (commands in $top/scripts/demo.d/client.d):"
  mkdir -p "$run/client/here"
  head -c 1048576 /dev/urandom >"$run/client/trailer.mpg"
  sender_port=$(/usr/bin/python3 -c 'import socket; s = socket.socket()
s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  /usr/bin/python3 - "$sender_port" "$run/client/trailer.mpg" <<'EOF' &
import socket, sys, time
end = time.monotonic() + 120
while time.monotonic() < end:
    try:
        s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
    except OSError:
        time.sleep(0.1)
        continue
    with open(sys.argv[2], "rb") as f:
        s.sendall(f.read())
    s.close()
    break
EOF
  pids+=($!)
  sed "s/@SENDER_PORT@/$sender_port/" "$top"/scripts/demo.d/client.d/*.koru >"$run/client/session"
  client_session() {
    (cd "$run/client/here" && NS_IOR_FILE="$run/NS.ior" exec /usr/bin/python3 \
      "$top/scripts/demo.d/koru_session.py" "$koru_home/passwords" "$koru_client" -nkoru \
      <"$run/client/session") | sed 's/^/  /'
  }
  step client_session || { echo "the client session did not run to its end" >&2; return 1; }
fi
