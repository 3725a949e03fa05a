#!/usr/bin/env bash
# On a virtual desktop with real X input (xdotool), the mouse's macro tab:
# - a recording hears the keys typed while it runs (they reach no other
#   window), and not the click on its stop button;
# - the recorded macro is in its file when the recording stops;
# - after the stop no key is heard: the file stays as it was;
# - minimising the window, another window taking the focus, closing it to
#   the tray, or choosing Exit in the tray's menu ends a recording and saves
#   it.
set -u
APP="$1"
CTL="$2"
. "$(dirname "$0")/x_desktop.sh"
. "$(dirname "$0")/x_controls.sh"
x_desktop_enter "$0" "$@"
x_desktop_home
export LANG=C.UTF-8 LC_ALL=C.UTF-8
log="$work/app.log"
data="$XDG_DATA_HOME/M640-ARC-ONE"

mkdir -p "$data/mouse"
"$CTL" macro new "$data/mouse/" > /dev/null || fail "m640ctl macro new failed"
guid=$("$CTL" macro list "$data/mouse/" | head -n 1 | cut -d' ' -f2)
file="$data/mouse/$guid.mac"

events() {  # the number of events in the macro file
    [ -f "$file" ] || { echo 0; return; }
    grep -oE '"Action"' "$file" | wc -l
}
events_are() {  # n
    [ "$(events)" = "$1" ]
}
# Starts a recording and types one key in it.
record_key() {  # key what-failed
    click macro_btn_starredio
    wait_for 10 control_shown macro_btn_stopredio || fail "$2"
    sleep 0.3
    xdotool key "$1"
}

start_window_manager
start_tray_host
export M640_VIRTUAL_DEVICES=mouse
start_program "$log"
unset M640_VIRTUAL_DEVICES

wait_for 20 control_shown macro_Op_tab || fail "the mouse's page did not show"
click macro_Op_tab
wait_for 10 control_shown macro_name_list || fail "the macro tab did not show"
read -r _ win _ x y _ _ _ <<< "$(control_line macro_name_list)"
xdotool mousemove --window "$((win))" $((x + 30)) $((y + 14)) click 1
wait_for 10 control_shown macro_btn_starredio || fail "no record button"

focus_program
record_key a "the recording did not start"
xdotool key b
sleep 0.5
click macro_btn_stopredio
wait_for 10 control_shown macro_btn_starredio || fail "the recording did not stop"
wait_for 10 events_are 4 || fail "expected 4 events (a and b), the file holds $(events)"
grep -qE '"Type" *: *1[,}]' "$file" && fail "the stop click was recorded"
grep -qE '"Button" *: *4[,}]' "$file" || fail "the key a is not in the macro"

# After the stop the keyboard is heard by no one.
before=$(md5sum < "$file")
xdotool key c
sleep 0.8
[ "$(md5sum < "$file")" = "$before" ] || fail "a key typed after the stop reached the macro"
# A recording ends, saved, when the window is minimised: the program never
# goes on hearing the keyboard out of the user's sight.
record_key x "the second recording did not start"
sleep 0.5
xdotool windowminimize "$main"
wait_for 10 events_are 6 || fail "minimising did not end and save the recording ($(events) events)"
before=$(md5sum < "$file")
xdotool key y
sleep 0.8
[ "$(md5sum < "$file")" = "$before" ] || fail "a key typed after minimising reached the macro"
# Another window taking the focus ends a recording too.
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowmap --sync "$main"
wait_for 10 control_shown macro_btn_starredio || fail "the window did not come back"
focus_program
record_key q "the recording after minimising did not start"
sleep 0.5
xmessage -name other-window "another program" > /dev/null 2>&1 &
other=$!
pids+=("$other")
other_win=$(timeout 15 xdotool search --sync --onlyvisible --classname other-window 2>/dev/null | head -n 1)
[ -n "$other_win" ] || fail "the other program's window did not show"
xdotool windowactivate "$other_win" 2>/dev/null
wait_for 10 events_are 8 || fail "another window taking the focus did not end and save the recording ($(events) events)"
before=$(md5sum < "$file")
xdotool key r
sleep 0.8
[ "$(md5sum < "$file")" = "$before" ] || fail "a key typed in another window reached the macro"
kill "$other" 2>/dev/null
# The close button puts the window in the tray: a recording ends there too.
if [ -n "$tray" ]; then
    xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowmap --sync "$main"
    wait_for 10 control_shown macro_btn_starredio || fail "the window did not come back"
    focus_program
    record_key z "the third recording did not start"
    sleep 0.5
    click closebtn
    wait_for 10 events_are 10 || fail "closing to the tray did not end and save the recording ($(events) events)"
    before=$(md5sum < "$file")
    xdotool key w
    sleep 0.8
    [ "$(md5sum < "$file")" = "$before" ] || fail "a key typed with the window in the tray reached the macro"
fi
kill -0 "$app" 2>/dev/null || fail "the program ended"
# Exit from the tray's menu while recording: the recording is saved before
# the program ends.
if [ -n "$tray" ]; then
    # A click on the tray icon brings the window back.
    eval "$(xdotool getwindowgeometry --shell "$tray")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
    sleep 0.2
    xdotool click 1
    wait_for 10 control_shown macro_btn_starredio || fail "the window did not come back from the tray"
    focus_program
    record_key v "the fourth recording did not start"
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$tray")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
    sleep 0.2
    xdotool click 3
    menu=$(timeout 15 xdotool search --sync --onlyvisible --name '^M640-ARC-ONE menu$' 2>/dev/null |
        head -n 1)
    [ -n "$menu" ] || fail "the tray menu did not open"
    control_shown macro_btn_stopredio || fail "the recording ended when the tray menu opened"
    # "Exit" is the last item; the keys go to the recording, so it is
    # clicked (style.qss: items 6 px above and below their text, the menu's
    # edge 5 px).
    eval "$(xdotool getwindowgeometry --shell "$menu")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 16))
    sleep 0.3
    xdotool click 1
    for _ in $(seq 1 300); do
        kill -0 "$app" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$app" 2>/dev/null && fail "Exit did not end the program"
    wait "$app"
    status=$?
    [ "$status" = 0 ] || fail "the program ended with $status"
    grep -qE '"Button" *: *25[,}]' "$file" || fail "the key v typed before Exit is not in the macro"
fi
pass "a recording hears its keys, not the stop click, and nothing after it, and ends saved"
