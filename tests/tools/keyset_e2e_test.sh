#!/usr/bin/env bash
# On a virtual desktop with real X input (xdotool), the keys tab of the
# virtual keyboard and of the virtual mouse:
# - a key clicked on the keyboard's picture shows in the key set panel;
# - a media function and, on another key, a macro (made beforehand with
#   `m640ctl macro new`) chosen from the drop-downs and applied reach the
#   profile file as the keys' "Assignment" values;
# - the same for a button of the mouse, in a second run.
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

# "Assignment" of key n in the device's current profile file.
stored() {  # device n
    grep -oE '"Assignment" *: *[0-9]+' "$(current_profile_file "$1")" | sed -n "$(($2 + 1))p" |
        grep -oE '[0-9]+$'
}
stored_is() {  # device n value
    [ "$(stored "$1" "$2")" = "$3" ]
}
title_is() {  # text
    [ "$(control_text keyset_key_title)" = "$1" ]
}

# A macro of the keyboard before the program starts, as a user's shell makes it.
mkdir -p "$data/keyboard"
"$CTL" macro new "$data/keyboard/" > /dev/null || fail "m640ctl macro new failed"
macro=$("$CTL" macro list "$data/keyboard/" | head -n 1 | cut -d' ' -f3-)
[ -n "$macro" ] || fail "m640ctl macro list shows no macro"

start_window_manager
export M640_VIRTUAL_DEVICES=keyboard
start_program "$log"
unset M640_VIRTUAL_DEVICES

# ---- the keyboard ----

wait_for 20 control_shown key_Op_tab || fail "the keyboard's page did not show"
click key_Op_tab
wait_for 10 control_shown keyset_function_combo || fail "the keys tab shows no key set panel"
# Clicks key n of the picture, picks a category and an entry of its list with
# the keyboard, applies, and checks the profile file.
assign() {  # device n title category-downs list entry-downs value what
    click "key_$2"
    wait_for 10 title_is "$3" || fail "clicking $3 shows \"$(control_text keyset_key_title)\""
    choose_entry keyset_function_combo "$4"
    wait_for 10 control_shown "$5" || fail "$8: the page of $5 did not show"
    choose_entry "$5" "$6"
    click key_butt_keysave
    wait_for 10 stored_is "$1" "$2" "$7" || fail "$3 is stored as $(stored "$1" "$2"), not $8"
}

# Key 64 is A, key 89 is B on the keyboard's picture. The keyboard's
# categories leave out DPI and gun presets: Media is the seventh shown, its
# eighth entry mutes; Macro is the ninth.
assign keyboard 64 A 6 keyset_media_combo 7 $((0x30E200)) "the mute key"
pass "keyboard: A clicked, Media / Mute applied, the profile holds 0x30E200"
assign keyboard 89 B 8 keyset_macro_combo 0 $((0x700000)) "macro 0"
stored_is keyboard 64 $((0x30E200)) || fail "A changed to $(stored keyboard 64)"
pass "keyboard: B clicked, the macro \"$macro\" applied, the profile holds 0x700000"

# ---- the mouse ----

# A second run with the mouse alone: the pages share control names, and the
# log tells them apart only by which showed last.
kill "$app" && wait "$app" 2>/dev/null
log="$work/app-mouse.log"
export M640_VIRTUAL_DEVICES=mouse
start_program "$log"
unset M640_VIRTUAL_DEVICES
wait_for 20 control_shown cursor_Op_tab || fail "the mouse's page did not show"
click key_Op_tab
wait_for 10 control_shown keyset_function_combo || fail "the mouse's keys tab shows no panel"
# The picture names each button's function once the profile is read.
callout_is() { [ "$(control_text ms_callout_3)" = "Forward Button" ]; }
wait_for 20 callout_is || fail "the forward button's callout says \"$(control_text ms_callout_3)\""
# Key 3 is the forward button. All twelve categories on the mouse: Media is
# the eighth, "play" its second entry.
assign mouse 3 "Forward Button" 7 keyset_media_combo 1 $((0x30CD00)) "play"
pass "mouse: the forward button clicked, Media / Play applied, the profile holds 0x30CD00"

kill -0 "$app" 2>/dev/null || fail "the program ended"
