#!/usr/bin/env bash
# CPU of the program over 20 s with the virtual keyboard linked, on a virtual
# desktop (Xvfb, a window manager and a tray host), in three cases:
#   a) the keyboard runs its own effect (the colour cycle: every key changes
#      colour at every frame) and the picture animates it; a') the same with a
#      still effect, where nothing changes;
#   b) the same with the window closed to the tray;
#   c) the screen-colour effect, which the program streams to the keyboard,
#      through the receiver (a frame every 50 ms).
# Prints percent of one core for each. Needs xvfb, openbox, trayer, xdotool
# and imagemagick (scripts/install-deps).
#   bench/keyboard_cpu.sh [path/to/m640-arc-one] [path/to/m640ctl] [seconds]
# CASES="a b" measures only those cases (a, a', b, c).
set -u
HERE="$(cd "$(dirname "$0")" && pwd)"
APP="${1:-$HERE/../build/bin/m640-arc-one}"
CTL="${2:-$HERE/../build/bin/m640ctl}"
SPAN="${3:-20}"
TOOLS="$HERE/../tests/tools"
. "$TOOLS/x_desktop.sh"
. "$TOOLS/x_controls.sh"
x_desktop_enter "$0" "$APP" "$CTL" "$SPAN"
x_desktop_home
unset M640_DEBUG
. "$HERE/cpu_common.sh"

start_window_manager
start_tray_host

# Runs the program with the virtual keyboard on `link`, lets it settle, runs
# `setup`, then measures.
measure() {  # label link effect setup
    [ -z "${CASES:-}" ] || [[ " $CASES " == *" ${1%%)*} "* ]] || return 0
    local state="$work/state-$2-$3"
    M640_VIRTUAL_DEVICES=keyboard M640_VIRTUAL_STATE="$state" "$CTL" write keyboard 1 "$3" > /dev/null
    log="$work/app-$2-$3.log"
    # Measured as users run it: without the debug mode, whose frame dumps
    # and control log cost more than what is measured.
    # Nobody types meanwhile: the virtual keyboard sends no key reports.
    export M640_VIRTUAL_DEVICES="$2" M640_VIRTUAL_STATE="$state" M640_VIRTUAL_TRAFFIC=0
    start_program "$log"
    unset M640_VIRTUAL_DEVICES M640_VIRTUAL_STATE M640_VIRTUAL_TRAFFIC
    sleep 5  # linking, activation and the first frames are not the steady state
    $4
    sleep 1
    local used
    used=$(cpu_percent "$app" "$SPAN")
    kill "$app"
    wait "$app" 2>/dev/null
    [ -z "${KEEP_LOGS:-}" ] || cp "$log" "$KEEP_LOGS/"
    printf "%-52s %6s %% of one core\n" "$1" "$used"
}

measure "a) device effect, picture animating" keyboard 3 shown
measure "a') still device effect, picture shown" keyboard 1 shown
measure "b) device effect, window in the tray" keyboard 3 to_tray
measure "c) screen colour streamed through the receiver" keyboard24g 22 shown
