#!/usr/bin/env bash
# The program's main job. With no arguments: builds the optimised program and
# the application builder (only them and what they load: no tests, no
# benchmarks), makes the demo application into build/demo/ (when
# it is missing or older than its description), runs the program on it and
# says where its summary, the pictures of its windows (build/demo/screens/)
# and what it printed (PDF files in build/demo/printed/)
# are. With arguments: runs the program with them, from
# the caller's folder, so that relative paths mean what the caller meant
# (`scripts/run.sh FILE.QZB`, `scripts/run.sh --help`). Build messages go to
# stderr, so stdout carries the program's output only.
#
# With a display (DISPLAY or WAYLAND_DISPLAY) the program opens its window
# and the script waits until it is closed; QZ_HEADLESS=1 runs it in memory,
# as without a display.
#
# `scripts/run.sh --web` runs the demo the same way and then keeps it
# serving its pages over HTTP on 127.0.0.1 (the address is printed) until
# Ctrl-C.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
web=0
if [[ ${1:-} == --web ]]; then
    web=1
    shift
    if (($# > 0)); then
        echo "usage: scripts/run.sh [--web] | scripts/run.sh ARGUMENTS..." >&2
        exit 2
    fi
fi
"$root/scripts/build.sh" release qzengine appbuild
program=$root/build/release/engine/qzengine
headless=()
if [[ -n ${QZ_HEADLESS:-} && ${QZ_HEADLESS} != 0 ]]; then headless=(--headless); fi
if (($# > 0)); then exec "$program" "${headless[@]}" "$@"; fi
desktop=0
if ((${#headless[@]} == 0)) && [[ -n ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]]; then desktop=1; fi

description=$root/examples/demo/demo.txt
demo=$root/build/demo
structure=$demo/Demo.QZB
# The demo's data survives runs; a changed description starts it over.
if [[ ! -f $structure || $description -nt $structure ]]; then
    echo "Making the demo application in $demo from $description" >&2
    rm -rf "$demo"
    "$root/build/release/tools/appbuild" "$description" "$demo"
fi
# The demo serves its pages when its web folder is beside it, and only then.
rm -rf "$demo/WebFolder"
if ((web)); then cp -r "$root/examples/demo/WebFolder" "$demo/WebFolder"; fi
summary=$demo/summary.txt
# The program saves each window it draws as PNG into this folder.
screens=$demo/screens
rm -rf "$screens"
mkdir -p "$screens"
# What the demo prints goes to PDF files in this folder.
printed=$demo/printed
rm -rf "$printed"
mkdir -p "$printed"
rm -f "$summary.previous"
[[ -f $summary ]] && mv "$summary" "$summary.previous"
echo "Running the demo: $program $structure" >&2
# The demo ends by itself: after its one alert it shows its forms (which,
# with no one at the screen, close once drawn) and quits. Any other line the
# program writes is a runtime error that stopped the demo's methods; the
# program would then wait for a quit, so it is asked to quit (SIGTERM ends it
# in order, with the data flushed).
finished="qzengine: The summary is in summary.txt beside the structure."
errors=$demo/errors.txt
: >"$errors"
address=
if ((web)); then
    port=$(sed -n 's/^web \([0-9]*\).*/\1/p' "$description")
    address=http://127.0.0.1:$port/
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        echo "Something already answers on 127.0.0.1:$port, the port the demo's web line names;" \
            "end it or change the port in $description." >&2
        exit 1
    fi
fi
set +e
if ((desktop)); then
    # A person answers the demo's alert and forms in its window; the run
    # ends when they close it (or quit from the File menu).
    echo "The demo's window is open; close it to end the run." >&2
    [[ -n $address ]] && echo "Once its menu bar walk is done, the demo serves $address while the window is open." >&2
    QZ_SCREENSHOT_DIR=$screens QZ_PRINT_DIR=$printed "$program" "$structure"
    status=$?
    pid=
else
    QZ_SCREENSHOT_DIR=$screens QZ_PRINT_DIR=$printed "$program" "${headless[@]}" "$structure" 2>"$errors" &
    pid=$!
    # Ctrl-C reaches the script alone (a background program ignores it):
    # the program is asked to end in order.
    trap 'kill -TERM "$pid" 2>/dev/null' INT TERM
fi
shown=0
serving=0
while [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; do
    if [[ -n $address ]] && ((!serving)) && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        serving=1
        echo "The demo serves its pages at $address (its menu bar: the orders list, the largest" \
            "order's form, ...); Ctrl-C ends it." >&2
    fi
    lines=$(wc -l <"$errors")
    if ((lines > shown)); then
        sed -n "$((shown + 1)),${lines}p" "$errors" >&2
        if sed -n "$((shown + 1)),${lines}p" "$errors" | grep -v -x -F "$finished" | grep -q '^qzengine: '; then
            echo "The demo's methods stopped before their end; asking the program to quit." >&2
            kill -TERM "$pid"
            break
        fi
        shown=$lines
    fi
    sleep 0.2
done
if [[ -n $pid ]]; then
    # wait returns early when a trapped signal arrives: wait again.
    while kill -0 "$pid" 2>/dev/null; do wait "$pid"; done
    wait "$pid"
    status=$?
    trap - INT TERM
fi
set -e
if [[ -f $summary ]]; then
    rm -f "$summary.previous"
    echo "The demo's summary is in $summary:"
    sed -n 1,12p "$summary"
else
    [[ -f $summary.previous ]] && mv "$summary.previous" "$summary"
    echo "No summary this time (the program's status: $status). The demo application" \
        "is in $demo; the engine's database open, run by the builder, finds:"
    "$root/build/release/tools/appbuild" --open "$structure"
    echo "and its methods:"
    "$root/build/release/tools/appbuild" --print "$structure" | sed -n 's/^method /  /p'
fi
# What the run left, one line each, in the order a user would open them.
echo "What the run wrote:"
[[ -f $summary ]] && echo "  the summary:         $summary"
find "$screens" -name '*.png' | sort | while read -r shot; do
    case $shot in
    *-Revenue.png) echo "  the chart:           $shot" ;;
    *) echo "  a window it showed:  $shot" ;;
    esac
done
find "$printed" -name '*.pdf' | sort | while read -r document; do
    echo "  what it printed:     $document"
done
[[ -f $demo/customers.txt ]] && echo "  the exported file:   $demo/customers.txt"
find "$demo" -maxdepth 1 -name '*.QCT' | sort | while read -r chart; do
    echo "  a chart document:    $chart"
done
exit "$status"
