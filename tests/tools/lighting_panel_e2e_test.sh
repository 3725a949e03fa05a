#!/usr/bin/env bash
# On a virtual desktop with the virtual keyboard, mouse and mouse pad and real X input
# (xdotool), the keyboard page's lighting panel: an effect chosen from the
# drop-down, a preset colour clicked, a colour typed in the colour window and
# the brightness slider moved with the keyboard reach both the profile file and the virtual keyboard's settings
# memory (its state folder).
set -u
APP="$1"
CTL="$2"
. "$(dirname "$0")/x_desktop.sh"
. "$(dirname "$0")/x_controls.sh"
x_desktop_enter "$0" "$@"
x_desktop_home
export LANG=C.UTF-8 LC_ALL=C.UTF-8
log="$work/app.log"
state="$work/state"

# Field of the "LightInfo" record in the keyboard's current profile file.
stored() {  # field
    tr -d ' \n\r\t' < "$(current_profile_file keyboard)" | grep -oE '"LightInfo":\{[^}]*\}' |
        grep -oE "\"$1\":[0-9]+" | grep -oE '[0-9]+$'
}
# Byte of slot 0 of the keyboard's settings memory.
setting() {  # offset
    od -An -tu1 -j "$1" -N 1 "$state/keyboard/settings.bin" 2>/dev/null | tr -d ' '
}
both_are() {  # field offset value
    [ "$(stored "$1")" = "$3" ] && [ "$(setting "$2")" = "$3" ]
}
fail_also() {
    echo "profile: SelectItem=$(stored SelectItem) Light=$(stored Light) Red=$(stored Red)" \
        "Green=$(stored Green) Blue=$(stored Blue)"
    echo "keyboard: effect=$(setting 1) brightness=$(setting 2) red=$(setting 6)" \
        "green=$(setting 7) blue=$(setting 8)"
    echo "--- what the program heard of the panel"
    grep -E "light_combo_modeSelect|color_option|deng_light_slider" "$log" | tail -n 12
}

start_window_manager
# The keyboard, mouse and mouse pad, not "all": the virtual headset links
# quicker than the keyboard and its page would be the one that comes up.
export M640_VIRTUAL_DEVICES=keyboard,mouse,mousepad M640_VIRTUAL_STATE="$state"
start_program "$log"
unset M640_VIRTUAL_DEVICES M640_VIRTUAL_STATE

wait_for 20 control_shown deng_Op_tab || fail "the keyboard's page did not show"
wait_for 20 control_shown light_combo_modeSelect || fail "the lighting panel did not show"
# The keyboard runs the spectrum cycle (3) until the user picks another.
wait_for 20 both_are SelectItem 1 3 || fail "the keyboard's effect was not read into the profile"

# "Static" is the first entry the list offers (the custom effect is hidden):
# the drop-down, opened with the pointer and closed again with Escape, keeps
# the focus, and Home takes its first entry.
# On a loaded machine the mouse and the pad may still be linking while the
# keys go in; a choice that did not take is made again.
shows_static() { [ "$(control_text light_combo_modeSelect)" = Static ]; }
chosen=1
for _ in 1 2 3; do
    focus_program
    click light_combo_modeSelect
    wait_for 10 combo_popup light_combo_modeSelect || fail "the effect list did not open"
    xdotool key Escape
    wait_for 10 not_popup light_combo_modeSelect || fail "the effect list stayed open"
    xdotool key Home
    wait_for 3 shows_static && wait_for 5 both_are SelectItem 1 1 && { chosen=0; break; }
done
[ "$chosen" = 0 ] || fail "choosing \"Static\" did not reach the profile and the keyboard"
pass "the effect chosen in the drop-down is in the profile file and the keyboard"

# The third preset colour is yellow.
click color_option_2
wait_for 10 both_are Red 6 255 && wait_for 10 both_are Green 7 255 && wait_for 10 both_are Blue 8 0 ||
    fail "the yellow preset did not reach the profile and the keyboard"
pass "the preset colour clicked is in the profile file and the keyboard"

# The swatch opens the colour window; a part typed there and confirmed is
# the colour of the lights.
click deng_colordp_btn
wait_for 10 control_shown okbtn || fail "the swatch did not open the colour window"
click color_edit_b
xdotool key ctrl+a
xdotool type 77
xdotool key Tab
click okbtn
wait_for 10 both_are Blue 8 77 && wait_for 10 both_are Red 6 255 ||
    fail "the colour confirmed in the colour window did not reach the profile and the keyboard"
pass "the colour window opens from the swatch and its colour reaches both"

# The brightness slider, taken with the pointer and moved with the keyboard.
focus_program
click deng_light_slider
xdotool key Home
wait_for 10 both_are Light 2 0 || fail "the brightness slider at its start did not reach both"
xdotool key End
wait_for 10 both_are Light 2 5 || fail "the brightness slider at its end did not reach both"
pass "the brightness slider moves the profile and the keyboard with it"

kill -0 "$app" 2>/dev/null || fail "the program ended"
