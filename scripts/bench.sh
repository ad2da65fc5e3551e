#!/usr/bin/env bash
# Builds the optimised build and runs the benchmarks: every one, or those
# named (`scripts/bench.sh handles collation` runs bench_handles and
# bench_collation). Options go to each benchmark (Google Benchmark's, e.g.
# --benchmark_repetitions=5 or --benchmark_filter=Sort). Each prints its
# figures and then one table of ours / peer ratios. The status is 1 when a
# benchmark crashes or fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" --bench
"$root/scripts/build.sh" release
folder=$root/build/release/bench
names=()
options=()
for arg in "$@"; do
    if [[ $arg == -* ]]; then options+=("$arg"); else names+=("$arg"); fi
done
programs=()
if ((${#names[@]})); then
    for name in "${names[@]}"; do
        if [[ ! -x $folder/bench_$name ]]; then
            echo "bench.sh: no benchmark named '$name' (see $folder)" >&2
            exit 2
        fi
        programs+=("$folder/bench_$name")
    done
else
    for program in "$folder"/bench_*; do
        [[ -x $program ]] && programs+=("$program")
    done
fi
failed=()
for program in "${programs[@]}"; do
    echo "== ${program##*/}"
    start=$(date +%s)
    status=0
    "$program" "${options[@]}" || status=$?
    if ((status != 0)); then
        reason="status $status"
        ((status > 128)) && reason="killed by signal $((status - 128))"
        echo "bench.sh: ${program##*/} failed ($reason)" >&2
        failed+=("${program##*/}")
    fi
    echo "(${program##*/}: $(($(date +%s) - start)) s)" >&2
done
if ((${#failed[@]})); then
    echo "bench.sh: failed: ${failed[*]}" >&2
    exit 1
fi
