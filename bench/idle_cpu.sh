#!/usr/bin/env bash
# CPU use of the running program while nothing happens: 20 s with no device,
# then 20 s with the virtual keyboard linked. Prints percent of one core.
#   bench/idle_cpu.sh [path/to/m640-arc-one] [seconds]
set -eu
APP="${1:-$(dirname "$0")/../build/bin/m640-arc-one}"
SECONDS_IDLE="${2:-20}"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

. "$(dirname "$0")/cpu_common.sh"

measure() {  # label devices
    M640_VIRTUAL_DEVICES="$2" "$APP" > "$work/app.log" 2>&1 &
    local pid=$!
    sleep 3  # start-up and the first pass are not idle time
    local used
    used=$(cpu_percent "$pid" "$SECONDS_IDLE")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    printf "%-28s %6s %% of one core\n" "$1" "$used"
}

measure "idle, no device" ""
measure "idle, virtual keyboard" "keyboard"
