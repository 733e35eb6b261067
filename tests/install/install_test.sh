#!/bin/bash
# install_test.sh -- `cmake --install` of the build into a fresh prefix, and
# once more with DESTDIR: every program, stand-in, sample and unit is where
# the install page says, and each installed program answers --help with its
# usage on standard output and status 0.
#   install_test.sh CMAKE BUILD_DIR
set -u
cmake=$1 build=$2
tmp=${KORU_TEST_TMP:-$(mktemp -d)}
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

programs=(koru_server koru_client vaultgate filegate playgate)
standins=(cm_standin sm_standin ftp_archive.py copy_movie request_movie)
samples=(main_server.conf user_data_file.sample vaultgate.conf.sample NS.ior.sample
         playgate/passwd.sample playgate/serverACL.sample playgate/playersOwners.sample
         playgate/root.pw.sample)
units=(koru-server vaultgate filegate playgate)

# check_tree ROOT PREFIX: what an install of prefix PREFIX put under ROOT.
check_tree() {
  local root=$1 prefix=$2 p
  for p in "${programs[@]}"; do
    [ -x "$root$prefix/bin/$p" ] || fail "$prefix/bin/$p is not installed as a program"
  done
  for p in "${standins[@]}"; do
    [ -x "$root$prefix/libexec/koru/$p" ] || fail "$prefix/libexec/koru/$p is not installed"
  done
  for p in "${samples[@]}"; do
    [ -f "$root$prefix/share/koru/examples/$p" ] || fail "$prefix/share/koru/examples/$p is missing"
  done
  for p in "${units[@]}"; do
    local unit=$root$prefix/share/koru/systemd/$p.service
    if [ ! -f "$unit" ]; then
      fail "$prefix/share/koru/systemd/$p.service is missing"
      continue
    fi
    local program=${p/koru-server/koru_server}
    grep -q "^ExecStart=$prefix/bin/$program " "$unit" ||
      fail "$p.service does not start $prefix/bin/$program: $(grep ExecStart "$unit")"
    grep -q "^Restart=on-failure$" "$unit" || fail "$p.service is not restarted on failure"
    grep -v "^#" "$unit" | grep -q "@[A-Z_]*@" && fail "$p.service keeps a placeholder"
  done
}

prefix=$tmp/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
  { cat "$tmp/install.log"; fail "cmake --install --prefix failed"; }
check_tree "" "$prefix"

for p in "${programs[@]}"; do
  [ -x "$prefix/bin/$p" ] || continue
  (cd "$tmp" && env -u NS_IOR_FILE -u VFS_HOME timeout 60 "$prefix/bin/$p" --help \
    >"$tmp/$p.out" 2>"$tmp/$p.err" </dev/null)
  status=$?
  [ "$status" = 0 ] || fail "$p --help exits $status (standard error: $(head -c 300 "$tmp/$p.err"))"
  grep -qi "usage" "$tmp/$p.out" || fail "$p --help prints no usage line on standard output"
done

DESTDIR=$tmp/stage "$cmake" --install "$build" --prefix /opt/koru >"$tmp/destdir.log" 2>&1 ||
  { cat "$tmp/destdir.log"; fail "cmake --install with DESTDIR failed"; }
check_tree "$tmp/stage" /opt/koru

[ "$failures" = 0 ] && echo "all installed as the install page says"
exit $((failures > 0))
