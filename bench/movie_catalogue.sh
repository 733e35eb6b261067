#!/bin/bash
# Save and load of a 100,000-movie catalogue against a plain write + fsync
# and a plain read split into lines, side by side in one run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
exec "$build/bench/movie_catalogue_bench"
