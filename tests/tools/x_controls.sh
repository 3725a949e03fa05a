# Named controls of the program's windows, for the end-to-end tests, sourced
# after x_desktop.sh. In debug mode the program logs where each named control
# is ("control 0x<window> <name> <x> <y> <w> <h> ...", see
# src/ui/toolkit/layout_log.h), so no pixel position is written down in a
# test. The test sets $log (the program's output) and $app (its process).

# Ends the test with what failed and the end of the program's log; a test
# that has more to show defines fail_also().
fail() {
    echo "FAIL: $*"
    echo "--- last lines of the program's log"
    tail -n 40 "$log" 2>/dev/null
    if declare -F fail_also > /dev/null; then fail_also; fi
    exit 1
}
pass() {
    echo "PASS: $*"
}

# Polls a shell condition ten times a second.
wait_for() {  # seconds condition...
    local tries=$(($1 * 10))
    shift
    for _ in $(seq 1 "$tries"); do
        "$@" && return 0
        kill -0 "$app" 2>/dev/null || fail "the program ended (while waiting for: $*)"
        sleep 0.1
    done
    return 1
}

# ---- what the program logs ----

count() {  # fixed-text
    grep -cF -- "$1" "$log" 2>/dev/null
}
# The last line logged for a named control, from "control" on.
control_line() {  # name
    grep -oE "control 0x[0-9a-f]+ $1 .*" "$log" 2>/dev/null | tail -n 1
}
control_shown() {  # name
    local line
    line=$(control_line "$1")
    [ -n "$line" ] && [ "$(echo "$line" | cut -d' ' -f4)" != hidden ]
}
control_hidden() {  # name
    [ "$(control_line "$1" | cut -d' ' -f4)" = hidden ]
}
control_window() {  # name
    control_line "$1" | cut -d' ' -f2
}
control_text() {  # name
    control_line "$1" | sed -n 's/.* text=//p'
}

# ---- what the program keeps ----

# The file of a device's current profile (the one its profile list selects).
current_profile_file() {  # device
    local folder="$XDG_DATA_HOME/M640-ARC-ONE/$1" list uuid
    list="$folder/ProfileList.ini"
    uuid=$(grep -oE '"profileUUID" *: *"[^"]*"' "$list" | sed -E 's/.*: *"(.*)"/\1/' |
        sed -n "$(($(grep -oE '"profileselect" *: *[0-9]+' "$list" | grep -oE '[0-9]+$') + 1))p")
    echo "$folder/$uuid.Json"
}

# ---- real input ----

# Gives the program's main window the input focus (keys go to the focused
# window, which a window manager on a loaded machine may not have given it).
focus_program() {
    xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
}
# Moves the pointer to the middle of a shown control and clicks it.
click() {  # name
    wait_for 10 control_shown "$1" || fail "$1 is not shown, so it cannot be clicked"
    local line win x y w h
    line=$(control_line "$1")
    read -r _ win _ x y w h _ <<< "$line"
    # Qt calls a window shown before the window manager has mapped it.
    wait_for 10 viewable "$win" || fail "the window of $1 is not on the screen"
    xdotool mousemove --window "$((win))" $((x + w / 2)) $((y + h / 2))
    xdotool click 1
}
viewable() {  # window
    xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable'
}
combo_popup() {  # name
    control_line "$1" | grep -qE ' popup( |$)'
}
# Picks an entry of a drop-down with the keyboard, as a user would: the
# entry `downs` steps below the first shown one.
choose_entry() {  # name downs
    click "$1"
    wait_for 10 combo_popup "$1" || fail "the drop-down $1 did not open"
    # The open list starts on the entry shown; Home goes to the first.
    xdotool key Home
    for _ in $(seq 1 "$2"); do xdotool key Down; done
    xdotool key Return
    wait_for 10 control_shown "$1" || fail "the drop-down $1 went"
    wait_for 10 not_popup "$1" || fail "the drop-down $1 stayed open"
}
not_popup() {  # name
    ! combo_popup "$1"
}
