# 10-vaultgate.sh -- an emulated archive server (tools/ftp_archive) on
# 127.0.0.1 holding a sample movie, and the archive gateway in front of it,
# bound in the demo's naming service as "vaultgate".

mkdir -p "$run/archive"
head -c 1048576 /dev/urandom >"$run/archive/sample.mpg"
vaultgate_password=$(head -c 8 /dev/urandom | od -An -tx1 | tr -d ' \n')
printf '%s\n' "$vaultgate_password" >"$run/archive.password"
chmod 600 "$run/archive.password"
vaultgate_ftp_port=$(free_port)
/usr/bin/python3 "$top/tools/ftp_archive/ftp_archive.py" --host 127.0.0.1 \
  --port "$vaultgate_ftp_port" --root "$run/archive" --user archive \
  --password-file "$run/archive.password" --log "$run/archive_commands.log" \
  >"$run/archive.log" 2>&1 &
pids+=($!)
wait_for grep -q "^ready" "$run/archive.log" ||
  { echo "the archive emulator did not start: $(cat "$run/archive.log")" >&2; return 1; }
echo "started the archive emulator (pid ${pids[-1]}) on 127.0.0.1:$vaultgate_ftp_port"
echo "  files in $run/archive (sample.mpg), commands received in $run/archive_commands.log"

# The password sits in the configuration file: only its owner may read it.
(umask 077 && printf '127.0.0.1\n%s\n\narchive\n%s\n' "$vaultgate_ftp_port" \
  "$vaultgate_password" >"$run/vaultgate.conf")
"$bin/src/servers/AS_proxy/server/vaultgate" -c "$run/vaultgate.conf" -n vaultgate \
  -f "$run/NS.ior" >"$run/vaultgate.log" 2>&1 &
pids+=($!)
wait_for grep -q "has been bound to name vaultgate" "$run/vaultgate.log" ||
  { echo "vaultgate did not start: $(cat "$run/vaultgate.log")" >&2; return 1; }
echo "started vaultgate (pid ${pids[-1]}) for that archive, bound as \"vaultgate\"; trace in $run/vaultgate.log"
if [ -x "$bin/tests/vaultgate_client" ]; then
  echo "  the archive lists, through vaultgate: $("$bin/tests/vaultgate_client" -n vaultgate \
    -f "$run/NS.ior" list | tr '\n' ' ')"
fi
