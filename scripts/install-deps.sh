#!/bin/bash
# Installs the Debian packages that the project builds, runs and tests with,
# when any of them is missing.
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  omniidl omniorb omniorb-idl omniorb-nameserver libomniorb4-dev
  libtirpc-dev rpcbind
  libcrypt-dev libgtest-dev
  vsftpd python3 python3-pyftpdlib
  iproute2 util-linux curl openssl
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y "${missing[@]}"
# The packages start their own daemons where an init system runs; the tests
# and the demo start their own instead.
for d in omniorb-nameserver rpcbind vsftpd; do
  $sudo service "$d" stop >/dev/null 2>&1 || true
done
