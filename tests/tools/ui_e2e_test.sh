#!/usr/bin/env bash
# On a virtual desktop with a window manager (openbox) and a tray host
# (trayer), with real X input (xdotool):
# - the program, started without devices, shows the keyboard's entry when
#   `m640ctl virtual plug keyboard` plugs it in, and drops it on unplug;
# - on the keyboard's profile panel "New" adds a profile that the drop-down
#   shows as selected and the device switches to;
# - deleting the selected profile, last, middle and first in the list, switches
#   the device to its neighbour, and the drop-down and "ProfileList.ini" agree;
# - deleting the only profile says why in a message box that Escape closes.
# Controls are found by name: in debug mode the program logs where each named
# control is ("control 0x<window> <name> <x> <y> <w> <h> ...", see
# src/ui/toolkit/layout_log.h), so no pixel position is written down here.
set -u
APP="$1"
CTL="$2"
. "$(dirname "$0")/x_desktop.sh"
. "$(dirname "$0")/x_controls.sh"
x_desktop_enter "$0" "$@"
x_desktop_home
export LANG=C.UTF-8 LC_ALL=C.UTF-8
log="$work/app.log"
list_file="$XDG_DATA_HOME/M640-ARC-ONE/keyboard/ProfileList.ini"

fail_also() {
    [ -f "$list_file" ] && { echo "--- $list_file"; cat "$list_file"; }
}

# ---- what the program logs ----

combo_is() {  # items text
    local line
    line=$(control_line device_profile_combo)
    [[ "$line" == *" items=$1 text=$2" ]]
}
last_switch() {
    grep -oE "profile keyboard switched to [0-9]+" "$log" | tail -n 1 | awk '{print $5}'
}

# ---- what the list file holds ----

list_names() {
    grep -oE '"profilename" *: *"[^"]*"' "$list_file" | sed -E 's/.*: *"(.*)"/\1/' |
        paste -sd '|'
}
list_select() {
    grep -oE '"profileselect" *: *-?[0-9]+' "$list_file" | grep -oE -- '-?[0-9]+$'
}
list_is() {  # names-joined-by-| selected-index
    [ "$(list_names)" = "$1" ] && [ "$(list_select)" = "$2" ]
}
# Every profile file of the folder is in the list, and every listed one exists:
# a deleted profile leaves nothing behind.
files_match_list() {
    local folder want have
    folder=$(dirname "$list_file")
    want=$(grep -oE '"profileUUID" *: *"[^"]*"' "$list_file" | sed -E 's/.*: *"(.*)"/\1.Json/' |
        sort | paste -sd ' ')
    have=$(cd "$folder" && ls -- *.Json 2>/dev/null | sort | paste -sd ' ')
    [ -n "$want" ] && [ "$want" = "$have" ]
}

# ---- real input ----

# Answers the message box that a click asked with its confirm button.
confirm_box() {  # what-was-asked
    local before=$1
    wait_for 10 box_open_since "$before" || fail "$2: no message box asked"
    click confirm_btn
    wait_for 10 control_hidden confirm_btn || fail "$2: the message box stayed open"
}
box_count() {
    grep -cE "control 0x[0-9a-f]+ confirm_btn [0-9]" "$log" 2>/dev/null
}
box_open_since() {  # count-before
    [ "$(box_count)" -gt "$1" ] && control_shown confirm_btn &&
        [ "$(control_window confirm_btn)" != "$main_hex" ]
}
open_profile_menu() {
    control_shown device_add_btn || click profile_fun_spread_btn
    wait_for 10 control_shown device_add_btn || fail "the profile menu did not open"
}
# Runs a profile command of the menu and confirms its question.
profile_command() {  # button what
    open_profile_menu
    local boxes
    boxes=$(box_count)
    click "$1"
    confirm_box "$boxes" "$2"
}
# Picks entry `index` of the drop-down with the keyboard, as a user would.
choose_profile() {  # index
    local switches
    switches=$(count "profile keyboard switched to")
    choose_entry device_profile_combo "$1"
    wait_for 10 switched_since "$switches" || fail "choosing profile $1 switched nothing"
    [ "$(last_switch)" = "$1" ] || fail "choosing profile $1 switched to $(last_switch)"
}
switched_since() {  # count-before
    [ "$(count "profile keyboard switched to")" -gt "$1" ]
}

# ---- the desktop ----

start_window_manager
start_tray_host
[ -n "$tray" ] || fail "the tray host did not show"
start_program "$log"
main_hex=$(printf '0x%x' "$main")
first_scan() { [ "$(count "软件标示")" -ge 1 ]; }
wait_for 30 first_scan || fail "the first scan pass did not end"
wait_for 10 control_shown No_device_Link || fail "the window does not say that no device is linked"
[ "$(count "entry keyboard shown")" = 0 ] || fail "a keyboard entry shows before any was plugged"

# ---- virtual hotplug while running ----

"$CTL" virtual plug keyboard > /dev/null || fail "m640ctl virtual plug keyboard failed"
keyboard_page() { control_shown device_profile_combo && control_hidden No_device_Link; }
wait_for 15 keyboard_page || fail "plugging the keyboard did not bring its page"
wait_for 5 control_shown device_select_name || fail "no selector entry shows"
entry_name=$(control_text device_select_name)
[ "$(control_window device_select_name)" = "$main_hex" ] || fail "the entry is not in the main window"
[ -n "$entry_name" ] || fail "the keyboard's entry has no name"
pass "m640ctl virtual plug keyboard: the entry \"$entry_name\" and the keyboard's page show"

# ---- profiles: new ----

first_list() { [ -f "$list_file" ] && [ -n "$(list_select)" ]; }
wait_for 10 first_list || fail "the keyboard has no profile list after its link"
first=$(list_names)
[ -n "$first" ] && [[ "$first" != *"|"* ]] || fail "the keyboard starts with profiles \"$first\""
wait_for 5 combo_is 1 "$first" || fail "the drop-down does not show \"$first\" alone"

new_profile() {  # count-after
    local switches
    switches=$(count "profile keyboard switched to")
    profile_command device_add_btn "New"
    wait_for 10 switched_since "$switches" || fail "after New the device did not switch"
    local want=$(($1 - 1))
    [ "$(last_switch)" = "$want" ] || fail "after New the device switched to $(last_switch)"
    names=$(list_names)
    local shown=${names##*|}
    [ "$(echo "$names" | tr '|' '\n' | wc -l)" = "$1" ] || fail "after New the list is \"$names\""
    [ "$(list_select)" = "$want" ] || fail "after New the list file selects $(list_select)"
    wait_for 5 combo_is "$1" "$shown" ||
        fail "after New the drop-down shows \"$(control_line device_profile_combo)\""
}
new_profile 2
new_profile 3
IFS='|' read -r p0 p1 p2 <<< "$(list_names)"
pass "New, twice: the drop-down shows each new profile as selected, with the list file ($p0|$p1|$p2)"

# ---- profiles: delete the selected one ----

delete_selected() {  # names-after selected-after what
    local switches
    switches=$(count "profile keyboard switched to")
    profile_command device_sub_btn "$3"
    wait_for 10 switched_since "$switches" || fail "$3: the device did not switch"
    [ "$(last_switch)" = "$2" ] || fail "$3: the device switched to $(last_switch), not $2"
    list_is "$1" "$2" || fail "$3: the list file holds \"$(list_names)\", selects $(list_select)"
    files_match_list || fail "$3: the profile files are $(ls "$(dirname "$list_file")")"
    local shown
    IFS='|' read -r -a shown <<< "$1"
    wait_for 5 combo_is "${#shown[@]}" "${shown[$2]}" ||
        fail "$3: the drop-down shows \"$(control_line device_profile_combo)\""
}
delete_selected "$p0|$p1" 1 "delete of the last profile"
pass "deleting the selected last profile switched the device to \"$p1\""

new_profile 3
p3=$(list_names | cut -d'|' -f3)
choose_profile 1
wait_for 5 combo_is 3 "$p1" || fail "choosing \"$p1\" in the drop-down did not show it"
list_is "$p0|$p1|$p3" 1 || fail "choosing \"$p1\" is not stored"
delete_selected "$p0|$p3" 0 "delete of the middle profile"
pass "deleting the selected middle profile switched the device to \"$p0\""

delete_selected "$p3" 0 "delete of the first profile"
pass "deleting the selected first profile switched the device to \"$p3\""

# ---- profiles: the only one ----

open_profile_menu
boxes=$(box_count)
switches=$(count "profile keyboard switched to")
click device_sub_btn
wait_for 10 box_open_since "$boxes" || fail "deleting the only profile said nothing"
box=$(control_window confirm_btn)
[ "$(control_text MessageText)" = "$(sed -n \
    's:.*<Text id="message_profile_only_one">\(.*\)</Text>.*:\1:p' \
    "$(dirname "$APP")/skin/lang/en.xml")" ] ||
    fail "the only profile's message says \"$(control_text MessageText)\""
control_shown cancel_btn && [ "$(control_window cancel_btn)" = "$box" ] &&
    fail "the only profile's message offers a choice"
xdotool windowactivate --sync "$((box))" 2>/dev/null || xdotool windowfocus --sync "$((box))"
xdotool key Escape
wait_for 10 control_hidden confirm_btn || fail "Escape did not close the message box"
box_gone() { ! xdotool search --onlyvisible --pid "$app" 2>/dev/null | grep -qx "$((box))"; }
wait_for 10 box_gone || fail "the message box window is still on the screen"
list_is "$p3" 0 || fail "the only profile's list changed: \"$(list_names)\""
[ "$(count "profile keyboard switched to")" = "$switches" ] || fail "the device switched"
pass "deleting the only profile said why, Escape closed the message, the profile stays"

# ---- virtual unplug ----

"$CTL" virtual unplug keyboard > /dev/null || fail "m640ctl virtual unplug keyboard failed"
entry_gone() { control_hidden device_select_name && control_shown No_device_Link; }
wait_for 15 entry_gone || fail "unplugging the keyboard left its entry"
[ "$(count "entry keyboard hidden")" -ge 1 ] || fail "the program did not note the entry hidden"
pass "m640ctl virtual unplug keyboard: the entry went, the window says no device is linked"

kill -0 "$app" 2>/dev/null || fail "the program ended"
