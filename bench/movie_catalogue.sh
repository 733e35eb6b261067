#!/bin/bash
# Save and load of a 100,000-movie catalogue against a plain write + fsync
# and a plain read split into lines, side by side in one run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
# The records write one line each as they go at exit: not the bench's.
"$build/bench/movie_catalogue_bench" | grep -v '^<~file_on_VFS>$'
