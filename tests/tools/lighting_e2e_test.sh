#!/usr/bin/env bash
# On a virtual desktop, the keyboard's picture animates the effect the
# virtual keyboard runs: the breathing effect, written into the keyboard's
# settings beforehand with m640ctl, is read at activation, and two
# screenshots of the picture a moment apart differ.
set -u
APP="$1"
CTL="$2"
. "$(dirname "$0")/x_desktop.sh"
. "$(dirname "$0")/x_controls.sh"
x_desktop_enter "$0" "$@"
x_desktop_home
command -v import > /dev/null && command -v compare > /dev/null ||
    { echo "FAIL: imagemagick is missing; scripts/install-deps installs it"; exit 1; }
log="$work/app.log"
state="$work/state"

# Breathing (effect 2) in slot 0, as a user's shell sets it.
M640_VIRTUAL_DEVICES=keyboard M640_VIRTUAL_STATE="$state" "$CTL" write keyboard 1 2 > /dev/null ||
    fail "m640ctl could not set the keyboard's effect"

start_window_manager
export M640_VIRTUAL_DEVICES=keyboard M640_VIRTUAL_STATE="$state"
start_program "$log"
unset M640_VIRTUAL_DEVICES M640_VIRTUAL_STATE

wait_for 20 control_shown SelectPanel || fail "the keyboard's picture did not show"
read -r x y w h <<< "$(control_line SelectPanel | cut -d" " -f4-7)"
shot() {  # file
    import -window "$main" -crop "${w}x${h}+${x}+${y}" +repage "$1" 2> /dev/null
}
# Pixels that differ between two pictures.
differ() {  # a b
    compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1
}
# Lit at all: some pixel far from the dark skin.
lit() {  # file
    [ "$(convert "$1" -colorspace Gray -format '%[fx:maxima]' info:)" != 0 ] &&
        [ "$(convert "$1" -fx 'max(r,max(g,b))-min(r,min(g,b))' -format '%[fx:maxima>0.5]' info:)" = 1 ]
}
animates() {
    shot "$work/a.png" && sleep 0.3 && shot "$work/b.png" || return 1
    lit "$work/b.png" && [ "$(differ "$work/a.png" "$work/b.png")" -gt 1000 ]
}
fail_also() {
    [ -f "$work/b.png" ] && echo "(the last two pictures differ in $(differ "$work/a.png" "$work/b.png") pixels)"
}
wait_for 20 animates || fail "the picture does not animate the keyboard's effect"
pass "the picture animates: $(differ "$work/a.png" "$work/b.png") pixels changed in 0.3 s"

# The effect was the keyboard's: the program took it and wrote it back.
effect=$(od -An -tu1 -j 1 -N 1 "$state/keyboard/settings.bin" | tr -d ' ')
[ "$effect" = 2 ] || fail "the keyboard's effect byte is $effect after activation, not 2"
pass "the keyboard keeps the breathing effect it ran"
kill -0 "$app" 2>/dev/null || fail "the program ended"
