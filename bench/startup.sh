#!/usr/bin/env bash
# Time from starting the program to its first painted main window, over a
# few runs, with the median and where the time of the last run went.
#   bench/startup.sh [--xvfb] [path/to/m640-arc-one] [runs]
# Offscreen unless DISPLAY is set; --xvfb starts a virtual X server of its own
# (with xvfb-run) so the window is a real X11 one.
set -eu
if [ "${1:-}" = "--xvfb" ]; then
    shift
    if [ -z "${M640_BENCH_UNDER_XVFB:-}" ]; then
        command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed" >&2; exit 1; }
        M640_BENCH_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --xvfb "$@"
    fi
fi
APP="${1:-$(dirname "$0")/../build/bin/m640-arc-one}"
RUNS="${2:-5}"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
if [ -n "${DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-xcb}"
else
    export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
fi
export M640_DEBUG=1
echo "platform: $QT_QPA_PLATFORM${DISPLAY:+ on $DISPLAY}"

times=()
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
    ms=$(( (painted - start) / 1000000 ))
    times+=("$ms")
    echo "run $run: $ms ms to the first painted window"
done
echo "median: $(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}') ms"
echo "steps of the last run:"
grep -o 'start-up: .*' "$work/app.log" | sed 's/^/  /' || true
