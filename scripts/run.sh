#!/usr/bin/env bash
# Builds the optimised program and runs it; with no arguments it prints its help.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
if (($# == 0)); then set -- --help; fi
exec build/release/engine/qzengine "$@"
