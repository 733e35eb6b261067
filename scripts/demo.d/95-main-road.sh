# 95-main-road.sh -- the main road: a second main server, bound as
# "koru_road" with one-second loops, whose catalogue holds harbour.mpg on
# the archive (tape1, through vaultgate) and the video server vfs1 (through
# filegate). root requests the movie a few seconds ahead; the request is
# placed, the movie copied from the archive, its copy locked before the play
# time, the request removed after it, and the lock expires.

road="$run/road"
mkdir -p "$road"
head -c 1048576 /dev/urandom >"$run/archive/harbour.mpg"
cp "$top/scripts/demo.d/road_save.conf" "$road/filegate_save.conf"
cp "$top/scripts/demo.d/road_server.conf" "$road/main_server.conf"
cp "$koru_home/user_data_file" "$road/user_data_file"
(cd "$road" && NS_IOR_FILE="$run/NS.ior" VFS_HOME="$road" KORU_LOOP_PERIOD=1 \
  exec "$bin/koru_server" -nkoru_road) >"$run/koru_road.log" 2>&1 &
pids+=($!)
wait_for grep -q "has been bound to name koru_road" "$run/koru_road.log" ||
  { echo "koru_server koru_road did not start: $(cat "$run/koru_road.log")" >&2; return 1; }
echo "started a second koru_server (pid ${pids[-1]}), bound as \"koru_road\", with harbour.mpg" \
  "on the archive; trace in $run/koru_road.log"
echo "the main road: root requests harbour.mpg for 10 seconds from now (lock 6 s ahead," \
  "request removed 3 s after, lock held 15 s):"
(umask 077 && sed -n 's/^root //p' "$koru_home/passwords" >"$road/root.password")
road_request() {
  "$bin/tools/request_movie/request_movie" "$run/NS.ior" koru_road root "$road/root.password" \
    /harbour.mpg 10 | sed 's/^/  /'
}
step road_request
if cmp -s "$run/archive/harbour.mpg" "$run/titles/harbour.mpg"; then
  echo "  the title harbour.mpg in $run/titles matches the archive file byte for byte"
fi
