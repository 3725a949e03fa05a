#!/usr/bin/env bash
# The floor under the CPU benchmarks of the animated pictures: CPU of the
# smallest Qt program that repaints a rectangle at a frame rate, in a window of
# the main window's size, on the same virtual desktop as bench/keyboard_cpu.sh.
# It has no device, no thread of its own and paints one fill per frame, so
# what it costs is what any repaint at that rate costs on this machine: the
# event loop, Qt's paint, the copy to the X server and the wake-ups.
#   bench/repaint_floor.sh [path/to/m640_repaint_floor] [seconds]
# Cases: the keyboard picture's keys at the colour cycle's 12.5 frames a
# second and at the music bars' 25; one key at the 26 of a moving light;
# the keys once a second. CASES="1 2" measures only those cases.
set -u
HERE="$(cd "$(dirname "$0")" && pwd)"
FLOOR="${1:-$HERE/../build/bin/m640_repaint_floor}"
SPAN="${2:-20}"
TOOLS="$HERE/../tests/tools"
[ -x "$FLOOR" ] || { echo "FAIL: $FLOOR is not built"; exit 1; }
. "$TOOLS/x_desktop.sh"
x_desktop_enter "$0" "$FLOOR" "$SPAN"
x_desktop_home
. "$HERE/cpu_common.sh"

start_window_manager

measure() {  # case label width height rate
    [ -z "${CASES:-}" ] || [[ " $CASES " == *" $1 "* ]] || return 0
    "$FLOOR" "$3" "$4" "$5" > "$work/floor.log" 2>&1 &
    local pid=$!
    pids+=("$pid")
    sleep 3  # the window shows and settles
    local used
    used=$(cpu_percent "$pid" "$SPAN")
    kill "$pid"
    wait "$pid" 2>/dev/null
    printf "%-52s %6s %% of one core\n" "$1) $2" "$used"
}

measure 1 "keys (740 x 200) at 12.5 frames a second" 740 200 12.5
measure 2 "keys (740 x 200) at 25 frames a second" 740 200 25
measure 3 "one key (40 x 40) at 26 frames a second" 40 40 26
measure 4 "keys (740 x 200) once a second" 740 200 1
