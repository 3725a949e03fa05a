#!/usr/bin/env bash
# Time from starting the program to its first painted main window, over a
# few runs (offscreen unless a display is given).
#   bench/startup.sh [path/to/m640-arc-one] [runs]
set -eu
APP="${1:-$(dirname "$0")/../build/bin/m640-arc-one}"
RUNS="${2:-5}"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" M640_DEBUG=1

for run in $(seq 1 "$RUNS"); do
    start=$(date +%s%N)
    "$APP" > "$work/app.log" 2>&1 &
    pid=$!
    painted=""
    for _ in $(seq 1 600); do
        painted=$(grep -o 'first paint at [0-9]*' "$work/app.log" | awk '{print $4}' || true)
        [ -n "$painted" ] && break
        sleep 0.05
    done
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    if [ -z "$painted" ]; then
        echo "run $run: no window painted" >&2
        exit 1
    fi
    echo "run $run: $(( (painted - start) / 1000000 )) ms to the first painted window"
done
