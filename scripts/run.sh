#!/usr/bin/env bash
# Builds the optimised program and runs it from the caller's folder, so that
# relative paths mean what the caller meant; with no arguments it prints its
# help. Build messages go to stderr, so stdout carries the program's output only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" release
if (($# == 0)); then set -- --help; fi
exec "$root/build/release/engine/qzengine" "$@"
