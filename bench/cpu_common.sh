# Shared by the CPU benchmarks, sourced after tests/tools/x_desktop.sh and
# x_controls.sh: the program's CPU time, and the window put away.
ticks=$(getconf CLK_TCK)
# User and system time of a process, in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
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
