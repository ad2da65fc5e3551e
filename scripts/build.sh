#!/usr/bin/env bash
# Configures and builds one preset (test or release) quietly: one line on
# stderr, the whole log in build/PRESET.log; when the build fails, its errors
# go to stderr and the status is 1. Targets after the preset build only
# those (and what they need); without any, everything. Used by run.sh,
# test.sh and bench.sh.
set -euo pipefail
preset=${1:?usage: scripts/build.sh test|release [TARGET...]}
shift
targets=()
if (($# > 0)); then targets=(--target "$@"); fi
cd "$(dirname "$0")/.."
scripts/setup.sh
mkdir -p build
log=$PWD/build/$preset.log
echo "Building the $preset build (log: $log)" >&2
if ! { cmake --preset "$preset" && cmake --build --preset "$preset" "${targets[@]}"; } >"$log" 2>&1; then
    echo "The $preset build failed:" >&2
    # Ninja marks each failed step; without one (a configure error) the whole log says why.
    if grep -q '^FAILED: ' "$log"; then sed -n '/^FAILED: /,$p' "$log" >&2; else cat "$log" >&2; fi
    exit 1
fi
