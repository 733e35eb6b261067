# 40-koru-server.sh -- the main server koru_server, bound in the demo's
# naming service as "koru", with its files in $run/koru: main_server.conf,
# the save file, and a user file made from user_data_file.sample with fresh
# random passwords for root and guest.

koru_home="$run/koru"
mkdir -p "$koru_home"
cp "$top/scripts/demo.d/main_server.conf" "$koru_home/main_server.conf"
koru_root_pw=$(head -c 9 /dev/urandom | od -An -tx1 | tr -d ' \n')
koru_guest_pw=$(head -c 9 /dev/urandom | od -An -tx1 | tr -d ' \n')
koru_root_hash=$(printf '%s' "$koru_root_pw" | openssl passwd -6 -stdin)
koru_guest_hash=$(printf '%s' "$koru_guest_pw" | openssl passwd -6 -stdin)
(umask 077 &&
  sed -e "s|@ROOT@|$koru_root_hash|" -e "s|@GUEST@|$koru_guest_hash|" \
    "$top/scripts/demo.d/user_data_file.sample" >"$koru_home/user_data_file" &&
  printf 'root %s\nguest %s\n' "$koru_root_pw" "$koru_guest_pw" >"$koru_home/passwords")

(cd "$koru_home" && NS_IOR_FILE="$run/NS.ior" VFS_HOME="$koru_home" \
  exec "$bin/koru_server" -nkoru) >"$run/koru_server.log" 2>&1 &
pids+=($!)
wait_for grep -q "has been bound to name koru" "$run/koru_server.log" ||
  { echo "koru_server did not start: $(cat "$run/koru_server.log")" >&2; return 1; }
echo "started koru_server (pid ${pids[-1]}), bound as \"koru\"; trace in $run/koru_server.log"
echo "  its files in $koru_home; log in as root or guest with the passwords in" \
  "$koru_home/passwords (readable by you only)"
koru_client=$(find "$bin" -name koru_client -type f -perm -u+x 2>/dev/null | head -n 1)
if [ -n "$koru_client" ]; then
  echo "  client: NS_IOR_FILE=$run/NS.ior $koru_client -nkoru"
fi
