# Shared by the CPU benchmarks, sourced after tests/tools/x_desktop.sh and
# x_controls.sh: the program's CPU time, and the window put away.
# Time a process has run on a CPU, in nanoseconds: the sum of its threads'
# scheduler counts. (The user and system times of /proc/PID/stat count
# clock ticks of 10 ms: over 20 s one tick is 0.05 % of a core, half the
# smallest goal.)
# Threads that ended meanwhile are not counted; the program's threads live
# as long as it does.
ticks=1000000000  # per second
cpu_ticks() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%.0f\n", sum }'; }
# Percent of one core the process uses over the next `seconds`.
cpu_percent() {  # pid seconds
    local before after
    before=$(cpu_ticks "$1")
    sleep "$2"
    after=$(cpu_ticks "$1")
    awk -v a="$after" -v b="$before" -v t="$ticks" -v s="$2" \
        'BEGIN { printf "%.2f\n", (a - b) / t / s * 100 }'
}
# The window as it comes up.
shown() { :; }
# The window closed to the tray (needs start_tray_host).
to_tray() {
    [ -n "$tray" ] || fail "no tray host: the window cannot be closed to the tray"
    # The window manager's close goes the way of the close button.
    xdotool windowactivate --sync "$main" key --clearmodifiers alt+F4
    wait_for 10 bash -c "! xdotool search --onlyvisible --name '^M640-ARC-ONE\$' > /dev/null" ||
        fail "the window did not go to the tray"
}
