#!/bin/bash
# Installs the Debian packages that the project builds, runs and tests with,
# when any of them is missing, and unpacks the FTP daemons that the tests
# run beside vsftpd into build/daemons.
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(
  build-essential cmake pkg-config
  omniidl omniorb omniorb-idl omniorb-nameserver libomniorb4-dev
  libtirpc-dev rpcbind
  libcrypt-dev libgtest-dev
  vsftpd python3 python3-pyftpdlib
  iproute2 util-linux curl openssl
  # what the unpacked proftpd links with beyond the base system
  libhiredis0.14 libmemcached11 libmemcachedutil2 libpcre2-posix3
)
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
  $sudo apt-get update
  $sudo apt-get install -y "${missing[@]}"
  # The packages start their own daemons where an init system runs; the tests
  # and the demo start their own instead.
  for d in omniorb-nameserver rpcbind vsftpd; do
    $sudo service "$d" stop >/dev/null 2>&1 || true
  done
fi

# Debian's FTP daemons conflict with each other as packages, so the others
# are downloaded and unpacked, never installed. One that cannot be had is
# said once here, and its tests skip.
daemons=build/daemons
fetch_daemon() {  # package, a program it holds
  [ -x "$daemons/root$2" ] && return 0
  local tmp
  tmp=$(mktemp -d)
  if ! (cd "$tmp" && apt-get download "$1" >/dev/null 2>&1); then
    $sudo apt-get update >/dev/null 2>&1 || true
    if ! (cd "$tmp" && apt-get download "$1" >/dev/null 2>&1); then
      echo "install-deps: $1 could not be downloaded; the tests that run it will skip" >&2
      rm -rf "$tmp"
      return 0
    fi
  fi
  mkdir -p "$daemons/root"
  dpkg-deb -x "$tmp"/*.deb "$daemons/root"
  rm -rf "$tmp"
}
fetch_daemon proftpd-core /usr/sbin/proftpd
fetch_daemon pure-ftpd /usr/sbin/pure-ftpd
