# The virtual desktop of the end-to-end tests, sourced by them: a display of
# their own (Xvfb), a window manager (openbox), a tray host (trayer), and the
# program started on it in debug mode. Each test defines fail() before it
# starts the program.

# Skips (77) without Xvfb, fails without the other tools, and runs the test
# again on a display of its own: it moves the pointer and clicks.
#   x_desktop_enter "$0" "$@"
x_desktop_enter() {
    local script=$1
    shift
    if ! command -v Xvfb >/dev/null || ! command -v xvfb-run >/dev/null; then
        echo "SKIP: Xvfb is not installed (scripts/install-deps installs it)"
        exit 77
    fi
    local tool
    for tool in openbox trayer xdotool xwininfo xprop; do
        if ! command -v "$tool" >/dev/null; then
            echo "FAIL: $tool is missing; scripts/install-deps installs it"
            exit 1
        fi
    done
    if [ -z "${M640_UNDER_XVFB:-}" ]; then
        M640_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$script" "$@"
    fi
}

# A folder of the test's own for the program's files and logs ($work), the
# processes to end at exit ($pids), and the program's environment.
x_desktop_home() {
    work=$(mktemp -d)
    pids=()
    trap x_desktop_cleanup EXIT
    export XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    export HOME="$work/home" && mkdir -p "$HOME"
    export M640_DEBUG=1
    unset QT_QPA_PLATFORM M640_VIRTUAL_DEVICES M640_VIRTUAL_STATE
    # No session bus: the tray icon goes through the X tray protocol that
    # trayer hosts.
    unset DBUS_SESSION_BUS_ADDRESS
}

x_desktop_cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
    rm -rf "$work"
}

# Starts openbox and waits until it manages the screen.
start_window_manager() {
    openbox --sm-disable > "$work/openbox.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 1 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.1
    done
}

# Starts trayer; sets $tray_pid and $tray (its window), empty when it did not
# show. A trayer that does not show within 15 s (seen once in a loaded run,
# its window never mapped) is ended and started again, three times at most.
start_tray_host() {
    local attempt
    tray=""
    for attempt in 1 2 3; do
        trayer --edge top --align right --widthtype request --height 32 --SetDockType true \
            --transparent false --expand false >> "$work/trayer.log" 2>&1 &
        tray_pid=$!
        pids+=("$tray_pid")
        tray=$(timeout 15 xdotool search --sync --onlyvisible --class trayer 2>/dev/null | head -n 1)
        [ -n "$tray" ] && return
        echo "tray host attempt $attempt did not show" >> "$work/trayer.log"
        kill "$tray_pid" 2>/dev/null
        wait "$tray_pid" 2>/dev/null
    done
}

# Starts the program with its output in $1; sets $app (its process) and
# $main (its main window), or fails.
start_program() {  # log-file
    "$APP" > "$1" 2>&1 &
    app=$!
    pids+=("$app")
    main=""
    for _ in $(seq 1 300); do
        main=$(xdotool search --onlyvisible --name '^M640-ARC-ONE$' 2>/dev/null | head -n 1)
        [ -n "$main" ] && break
        kill -0 "$app" 2>/dev/null || fail "the program ended before its window showed"
        sleep 0.1
    done
    [ -n "$main" ] || fail "the main window did not show"
}
