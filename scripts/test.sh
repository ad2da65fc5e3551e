#!/usr/bin/env bash
# Builds the test build (AddressSanitizer and UndefinedBehaviorSanitizer) and
# runs every test. Arguments go to CTest: `scripts/test.sh -R Cache` runs the
# tests whose names match "Cache". Quiet when all pass (the summary, and why
# each skipped test was skipped); a failing test's whole output when one fails.
# CTest's full output is kept in build/test/ctest.log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# The outside programs some tests run (they skip, saying so, without them).
scripts/setup.sh --readers
scripts/build.sh test

# The tests' temporary files go in a folder of this run's own, removed at the
# end; what a test leaves there is named, so that it can be mended. (Short,
# under /tmp: the instance sockets' paths must stay within 107 bytes.)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qztest.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch

# Asked for CTest's own listing or running commentary: give it as it comes.
for arg in "$@"; do
    case $arg in
    -N | --show-only* | -V | -VV | --verbose | --extra-verbose | --progress)
        ctest --preset test "$@"
        exit ;;
    esac
done

log=$root/build/test/ctest.log
echo "Running the tests (log: $log)" >&2
set +e
if [[ -t 1 ]]; then
    # On a terminal, the test in progress on one line.
    ctest --preset test "$@" 2>&1 | tee "$log" |
        awk -v width="$(tput cols 2>/dev/null || echo 80)" '
            /^ *[0-9]+\/[0-9]+ Test +#/ { printf "\r\033[K%s", substr($0, 1, width - 1); fflush() }
            END { printf "\r\033[K" }'
    status=${PIPESTATUS[0]}
else
    ctest --preset test "$@" >"$log" 2>&1
    status=$?
fi
set -e

if ((status == 0)); then
    grep -E '^[0-9]+% tests passed|^Total Test time' "$log" || true
else
    # Everything but the lines of tests that started and passed: the failing
    # tests with their output, and CTest's summary.
    grep -vE '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*(Passed|Skipped) +[0-9.]+ sec$' "$log" || true
fi

left=$(cd "$scratch" && find . -mindepth 1 -maxdepth 1 -printf '%P\n' | sort | head -20)
if [[ -n $left ]]; then
    echo "Left in the temporary folder by the tests (removed now):"
    sed 's/^/  /' <<<"$left"
fi

# Why each skipped test was skipped: the line after GoogleTest's "Skipped" mark.
last=$root/build/test/Testing/Temporary/LastTest.log
if grep -qE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*Skipped +[0-9.]+ sec$' "$log" && [[ -f $last ]]; then
    echo "Skipped:"
    awk '/^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name) }
         /: Skipped$/ {
             reason = ""
             if ((getline line) > 0 && line !~ /^\[  SKIPPED \]/) reason = line
             print "  " name ": " (reason == "" ? "no reason given" : reason)
         }' "$last"
fi
exit "$status"
