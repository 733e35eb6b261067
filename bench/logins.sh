#!/bin/bash
# Log-ins at once from one host, side by side in one run: 100 clients with
# SHA-512 hashes and the right password against the time of their hashes
# spread over every core, alone and from another host while one host
# guesses a password; and a logged-in client's latency during such
# guesses. Loopback only.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
# A connection for each calling thread, as 100 clients of one host have.
export ORBoneCallPerConnection=1 ORBmaxGIOPConnectionPerServer=160
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
exec tests/bed/netns-run "$build/bench/logins_bench"
