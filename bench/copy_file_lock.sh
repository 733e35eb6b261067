#!/bin/bash
# copy_file's hold of the server lock with 20,000 records on the
# destination and the name with name_0 ... name_98 taken, beside its parts
# (unique name, save). In process, loopback only.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
filter() { grep -v -e '^<<' -e '^get ' -e '^close ' -e 'proxy is nil' -e '^add_file' -e 'File copied' -e '^reading' -e '^Warning' -e '^<~file' -e 'removing file' -e '^VFS_proxy' -e '^AS_proxy' -e '^<AS::' -e 'main_server.conf' -e '^No ' -e 'configuration file'; }
tests/bed/netns-run "$build/bench/copy_file_lock_bench" | filter
shm=$(mktemp -d /dev/shm/copybench.XXXXXX)
tests/bed/netns-run "$build/bench/copy_file_lock_bench" "$shm" | filter
rm -rf "$shm"
