#!/usr/bin/env bash
# Runs every test executable of the test build once as a whole, one process
# each, as CTest (one process per test) never does: a test that depends on
# running alone, or leaves state that breaks a later one, fails here. Builds
# first (scripts/build.sh test). Quiet for a binary that passes; a failing
# one's output is kept in build/test/whole/<name>.log and its tail shown.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/build.sh test
list=$root/build/test/TestBinaries.txt
logs=$root/build/test/whole
mkdir -p "$logs"
failed=()
while IFS= read -r binary; do
    [[ -n $binary ]] || continue
    name=$(basename "$binary")
    # Each binary runs in its own build folder, as CTest runs its tests.
    if (cd "$(dirname "$binary")" && "$binary") >"$logs/$name.log" 2>&1; then
        echo "passed as a whole: $name"
    else
        echo "FAILED as a whole: $name (log: $logs/$name.log)"
        tail -n 30 "$logs/$name.log"
        failed+=("$name")
    fi
done <"$list"
if ((${#failed[@]})); then
    echo "Failed as a whole: ${failed[*]}"
    exit 1
fi
