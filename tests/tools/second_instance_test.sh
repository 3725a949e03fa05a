#!/usr/bin/env bash
# Starts the program twice on a virtual display: the second start ends with
# 0 and the first one is told (and comes forward); a first instance killed
# with SIGKILL does not stop the next start.
set -u
APP="$1"
# On a virtual X display when one can be had, so the windows are real ones.
if [ -z "${DISPLAY:-}" ] && [ -z "${M640_UNDER_XVFB:-}" ] && command -v xvfb-run >/dev/null; then
    M640_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi
passes=0
failures=0
check() {  # name condition-result
    if [ "$2" = 0 ]; then passes=$((passes + 1)); else failures=$((failures + 1)); echo "FAIL $1"; fi
}

work=$(mktemp -d)
trap 'kill -9 $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export M640_DEBUG=1
if [ -n "${DISPLAY:-}" ]; then
    unset QT_QPA_PLATFORM
else
    export QT_QPA_PLATFORM=offscreen
fi

wait_for() {  # file pattern seconds
    for _ in $(seq 1 $(( $3 * 10 ))); do
        grep -q "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

"$APP" > "$work/first.log" 2>&1 &
first=$!
wait_for "$work/first.log" "InitWindow" 30
check "first instance starts" $?
wait_for "$work/first.log" "软件标示 .*00" 30   # the first scan pass brings it forward once
check "first pass reaches the window" $?

timeout 10 "$APP" > "$work/second.log" 2>&1
check "second instance ends with 0" $?
wait_for "$work/first.log" "软件标示 .*01" 10
check "first instance told by the second" $?
kill -0 "$first" 2>/dev/null
check "first instance still runs" $?

kill -9 "$first"
wait "$first" 2>/dev/null
"$APP" > "$work/third.log" 2>&1 &
third=$!
wait_for "$work/third.log" "InitWindow" 30
check "starts after a killed instance" $?
kill "$third"
wait "$third" 2>/dev/null

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
