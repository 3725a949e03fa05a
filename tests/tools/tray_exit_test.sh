#!/usr/bin/env bash
# On a virtual desktop with a window manager (openbox) and a stand-alone
# system tray (trayer): a right click on the program's tray icon opens its
# menu, and choosing "Exit" ends the program with 0, leaving neither its
# socket nor its lock file behind. Then, with the tray host gone, the close
# button asks whether to quit, and confirming ends the program the same way.
# The input is real X input (xdotool).
set -u
APP="$1"
. "$(dirname "$0")/x_desktop.sh"
x_desktop_enter "$0" "$@"
x_desktop_home

fail() {
    echo "FAIL: $*"
    for f in "$work"/*.log; do
        [ -f "$f" ] && { echo "--- $f"; tail -n 30 "$f"; }
    done
    exit 1
}
# Waits for a window; prints its id.
find_window() {  # seconds xdotool-search-arguments...
    local seconds=$1
    shift
    timeout "$seconds" xdotool search --sync --onlyvisible "$@" 2>/dev/null | head -n 1
}
start_window_manager
start_tray_host
[ -n "$tray" ] || fail "the tray host did not show"
trees_before=$(xwininfo -tree -id "$tray" 2>/dev/null | grep -c '0x')

start_program "$work/app.log"

# The icon is embedded once the tray's window tree grows.
embedded=1
for _ in $(seq 1 200); do
    if [ "$(xwininfo -tree -id "$tray" 2>/dev/null | grep -c '0x')" -gt "$trees_before" ]; then
        embedded=0
        break
    fi
    sleep 0.1
done
[ "$embedded" = 0 ] || fail "the program's icon never reached the tray"

# The tray holds only our icon: its middle is on the icon.
eval "$(xdotool getwindowgeometry --shell "$tray")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
sleep 0.2
xdotool click 3
menu=$(find_window 15 --name '^M640-ARC-ONE menu$')
[ -n "$menu" ] || fail "the tray menu did not open on a right click"

# "Exit" is the menu's last item: Up from no item takes the last one.
xdotool key Up
sleep 0.2
xdotool key Return

# Waits for the program to end; checks its status and what it leaves behind.
expect_clean_end() {  # what
    local status=""
    for _ in $(seq 1 300); do
        if ! kill -0 "$app" 2>/dev/null; then
            wait "$app"
            status=$?
            break
        fi
        sleep 0.1
    done
    [ -n "$status" ] || fail "$1: the program still runs 30 s later"
    [ "$status" = 0 ] || fail "$1: the program ended with $status"
    [ ! -e "$XDG_RUNTIME_DIR/M640-ARC-ONE/instance.sock" ] || fail "$1: the socket file is left"
    [ ! -e "$XDG_RUNTIME_DIR/M640-ARC-ONE/instance.lock" ] || fail "$1: the lock file is left"
}
expect_clean_end "Exit from the tray menu"
echo "PASS: tray menu opened, Exit ended the program with 0, no socket or lock left"

# No tray host: the close button asks, and "confirm_btn" quits.
kill "$tray_pid"
wait "$tray_pid" 2>/dev/null
"$APP" > "$work/app2.log" 2>&1 &
app=$!
pids+=("$app")
main=""
for _ in $(seq 1 300); do
    main=$(xdotool search --onlyvisible --name '^M640-ARC-ONE$' 2>/dev/null | head -n 1)
    [ -n "$main" ] && break
    kill -0 "$app" 2>/dev/null || fail "the program ended before its window showed (no tray)"
    sleep 0.1
done
[ -n "$main" ] || fail "the main window did not show (no tray)"
xprop -id "$main" _NET_WM_ICON 2>/dev/null | grep -q 'Icon (' || fail "the main window has no icon"
sleep 0.5
# "closebtn" ends the title bar (main.xml: 40 high, 6 from the right, 34 wide).
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove $((X + WIDTH - 6 - 17)) $((Y + 20))
sleep 0.2
xdotool click 1
box=""
for _ in $(seq 1 100); do
    box=$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | grep -vx "$main" | head -n 1)
    [ -n "$box" ] && break
    sleep 0.1
done
[ -n "$box" ] || fail "closing without a tray asked nothing"
xprop -id "$box" WM_TRANSIENT_FOR 2>/dev/null | grep -q "$(printf '0x%x' "$main")" ||
    fail "the question is not owned by the main window"
# "confirm_btn" (MsgWnd.xml: 420 x 220, buttons 120 wide, 34 high, 20 from the bottom).
eval "$(xdotool getwindowgeometry --shell "$box")"
xdotool mousemove $((X + 144)) $((Y + HEIGHT - 20 - 17))
sleep 0.2
xdotool click 1
expect_clean_end "quit from the close button"
echo "PASS: without a tray the close button asked, and confirming ended the program with 0"
