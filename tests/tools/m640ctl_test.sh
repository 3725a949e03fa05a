#!/usr/bin/env bash
# Checks m640ctl's output against virtual devices and its handling of bad input.
set -u
CTL="$1"
failures=0
passes=0

check() {  # name expected actual
    if [ "$2" == "$3" ]; then
        passes=$((passes + 1))
    else
        failures=$((failures + 1))
        printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
    fi
}

zeros() { printf '%*s' "$1" '' | tr ' ' 0; }

# Frames of the command operations.
check "frame begin" "04010001$(zeros 120)" "$("$CTL" frame 1 0 0)"
check "frame write" "0446030603400000ffffff$(zeros 106)" "$("$CTL" frame 0x06 3 0x40 0xff 255 0xFF)"
check "frame 24-bit" "04$(printf '%02x%02x' $(( (0x21+56+0x56+0x34+0x12+1) & 255 )) $(( (0x21+56+0x56+0x34+0x12+1) >> 8 )))213856341201$(zeros 110)" \
    "$("$CTL" frame 0x21 56 0x123456 1)"

# Bad input: exit code 2 and no frame.
for args in "frame 0x100 0 0" "frame 1 57 0" "frame 5 0 0x10000" "frame 1 0 0 256" \
            "frame 1 0 0 12abc" "frame 1 0 -1" "frame 1 0" "bogus"; do
    out=$("$CTL" $args 2>/dev/null)
    check "rejects '$args'" "2:" "$?:$out"
done

# One scan pass over the virtual devices.
expected="slot 0 320f:511b type 1 role 0 virtual/keyboard#vid_320f&pid_511b&mi_01&col04
slot 1 320f:511b type 1 role 255 virtual/keyboard#vid_320f&pid_511b&mi_01&col03
slot 4 320f:221c type 2 role 0 virtual/mouse#vid_320f&pid_221c&mi_01&col04
slot 5 320f:221c type 2 role 255 virtual/mouse#vid_320f&pid_221c&mi_01&col03
slot 8 320f:1004 type 3 role 0 virtual/mousepad#vid_320f&pid_1004&mi_01&col04
slot 9 320f:1004 type 3 role 255 virtual/mousepad#vid_320f&pid_1004&mi_01&col03"
check "list" "$expected" "$(M640_VIRTUAL_DEVICES=keyboard,mouse,mousepad "$CTL" list | grep virtual/)"
check "list receiver" "slot 2 320f:511c type 9 role 0 virtual/keyboard24g#vid_320f&pid_511c&mi_01&col04" \
    "$(M640_VIRTUAL_DEVICES=keyboard24g "$CTL" list | grep virtual/ | head -1)"

# The virtual headset is interface 3 with one collection, linked under its
# test ids whatever headset.conf says; a headset.conf that is not valid is
# warned about and the tool works on without a headset.
hsconf=$(mktemp -d)
mkdir -p "$hsconf/M640-ARC-ONE"
printf 'vendor=0x320f\nproduct=0x10000\n' > "$hsconf/M640-ARC-ONE/headset.conf"
check "list headset" "slot 10 320f:6533 type 7 role 0 virtual/headset#vid_320f&pid_6533&mi_03" \
    "$(XDG_CONFIG_HOME="$hsconf" M640_VIRTUAL_DEVICES=headset "$CTL" list 2>/dev/null | grep virtual/)"
check "read headset record" "00 00 03 03 00 01 00 00 ff" \
    "$(XDG_CONFIG_HOME="$hsconf" M640_VIRTUAL_DEVICES=headset "$CTL" read headset 0 9 2>/dev/null)"
out=$(XDG_CONFIG_HOME="$hsconf" M640_VIRTUAL_DEVICES=mousepad "$CTL" list 2>&1 >/dev/null)
check "headset.conf warned about" "1" "$(echo "$out" | grep -c 'headset.conf line 2')"
rm -rf "$hsconf"

info=$(M640_VIRTUAL_DEVICES=all "$CTL" info keyboard)
check "info exit" "0" "$?"
check "info key count" "68" "$(echo $info | cut -d' ' -f6)"
check "info via receiver" "$info" "$(M640_VIRTUAL_DEVICES=keyboard24g "$CTL" info keyboard)"
check "read" "00 00 00 00" "$(M640_VIRTUAL_DEVICES=mouse "$CTL" read mouse 0x100 4)"
M640_VIRTUAL_DEVICES=mousepad "$CTL" write mousepad 16 1 2 3
check "write" "0" "$?"
check "debug dump" "命令" "$(M640_VIRTUAL_DEVICES=mousepad "$CTL" --debug info mousepad 2>&1 >/dev/null | grep -m1 -o '命令')"

check "info named fields" "key_count=104 display_width=240 max_frames=60" \
    "$(echo "$info" | grep -E '^(key_count|display_width|max_frames)=' | tr '\n' ' ' | sed 's/ $//')"
# The pad takes 24 data bytes a packet, as the program sends them: the read of
# 30 bytes opens with a packet of 0x18 bytes (request and its echo).
check "pad packets" "2" \
    "$(M640_VIRTUAL_DEVICES=mousepad "$CTL" --debug read mousepad 0 30 2>&1 >/dev/null | grep -cE '^04[0-9a-f]{4}05 +18')"

# Errors name the problem and exit non-zero.
out=$(M640_VIRTUAL_DEVICES=keyboard M640_VIRTUAL_NO_ACCESS=keyboard "$CTL" info keyboard 2>&1)
check "no access exit" "1" "$?"
check "no access hint" "no access|udevadm trigger" \
    "$(echo "$out" | grep -o -e 'no access' -e 'udevadm trigger' | sort -u | tr '\n' '|' | sed 's/|$//')"
M640_VIRTUAL_DEVICES= "$CTL" info keyboard 2>/dev/null
check "no device" "1" "$?"
M640_VIRTUAL_DEVICES=all "$CTL" info printer 2>/dev/null
check "unknown device" "1" "$?"
M640_VIRTUAL_DEVICES=all "$CTL" read keyboard 0xFFFF 2 2>/dev/null
check "read past 64 KiB" "2" "$?"

# Virtual devices of the running program: bad requests never leave the tool,
# and without a running program it says so.
for args in "virtual" "virtual plug" "virtual jiggle mouse" "virtual plug printer" \
            "virtual unplug ../keyboard" "virtual plug keyboard extra"; do
    out=$("$CTL" $args 2>/dev/null)
    check "rejects '$args'" "2:" "$?:$out"
done
lonely=$(mktemp -d)
XDG_RUNTIME_DIR="$lonely" "$CTL" virtual plug keyboard 2>/dev/null
check "virtual without a program" "1" "$?"
rm -rf "$lonely"

# Macros of a device folder: the store the macro panel uses.
mdir=$(mktemp -d)
keylist='[{"Assignment":7340032,"DefaultAssignment":2097156},{"Assignment":7405827,"DefaultAssignment":2097157},{"Assignment":7340544,"DefaultAssignment":2097158},{"Assignment":2097669,"DefaultAssignment":2097159}]'
for n in 1 2; do
    printf '{"profilename":"p%s","profileUUID":"2026_01_01_00_00_00_00%s","Device":[{"KeyList":%s}]}' \
        "$n" "$n" "$keylist" > "$mdir/2026_01_01_00_00_00_00$n.Json"
done
printf '{"profilelist":[{"profilename":"p1","profileUUID":"2026_01_01_00_00_00_001"},{"profilename":"p2","profileUUID":"2026_01_01_00_00_00_002"}],"profileselect":0}' \
    > "$mdir/ProfileList.ini"
check "macro new" "0 macro_1|1 macro_2|2 macro_3" \
    "$(for i in 1 2 3; do "$CTL" macro new "$mdir"; done | tr '\n' '|' | sed 's/|$//')"
"$CTL" macro rename "$mdir" 1 Jump
check "macro rename" "0" "$?"
for args in "rename $mdir 0 Jump" "rename $mdir 0 a&b" "rename $mdir 3 x" "delete $mdir 3" \
            "export $mdir 3 $mdir/x.mac"; do
    "$CTL" macro $args 2>/dev/null
    check "macro refuses '$args'" "1" "$?"
done
check "macro list" "0 macro_1|1 Jump|2 macro_3" \
    "$("$CTL" macro list "$mdir" | cut -d' ' -f1,3- | tr '\n' '|' | sed 's/|$//')"
printf '{"Events":[{"Action":"down","Type":10,"Button":4,"Delay":"300"},{"Action":"up","Type":4,"Button":300,"Delay":70000}]}' \
    > "$mdir/Combo.mac"
check "macro encode" "2c 01 8a 04|ff ff 04 ff" "$("$CTL" macro encode "$mdir/Combo.mac" | tr '\n' '|' | sed 's/|$//')"
check "macro import" "3 Combo" "$("$CTL" macro import "$mdir" "$mdir/Combo.mac")"
printf '[1,2]' > "$mdir/Array.mac"
"$CTL" macro import "$mdir" "$mdir/Array.mac" 2>/dev/null
check "macro import refuses a foreign file" "1:4" "$?:$("$CTL" macro list "$mdir" | wc -l)"
"$CTL" macro export "$mdir" 3 "$mdir/out.mac"
check "macro export" "$(cat "$mdir/Combo.mac")" "$(cat "$mdir/out.mac")"
guid=$("$CTL" macro list "$mdir" | sed -n '4p' | cut -d' ' -f2)
"$CTL" macro export "$mdir" 3 "$mdir/$guid.mac" 2>/dev/null
check "macro export onto its own file" "1" "$?"
"$CTL" macro delete "$mdir" 1
check "macro delete" "0 macro_1|1 macro_3|2 Combo" \
    "$("$CTL" macro list "$mdir" | cut -d' ' -f1,3- | tr '\n' '|' | sed 's/|$//')"
for n in 1 2; do
    check "macro delete renumbers profile $n" "7340032 2097157 7340288 2097669" \
        "$(grep -o '"Assignment" : [0-9]*' "$mdir/2026_01_01_00_00_00_00$n.Json" | cut -d' ' -f3 | tr '\n' ' ' | sed 's/ $//')"
done
for args in "macro" "macro list" "macro new a b" "macro rename $mdir x y" "macro delete $mdir -1" \
            "macro encode" "macro shuffle $mdir"; do
    out=$("$CTL" $args 2>/dev/null)
    check "rejects '$args'" "2:" "$?:$out"
done
rm -rf "$mdir"

# A state folder carries a virtual device's memory from one run to the next.
state=$(mktemp -d)
factory=$(M640_VIRTUAL_DEVICES=keyboard "$CTL" read keyboard 0x41 3)
[ "$factory" != "a5 07 5a" ] || check "factory bytes differ from the written ones" "no" "yes"
M640_VIRTUAL_DEVICES=keyboard M640_VIRTUAL_STATE="$state" "$CTL" write keyboard 0x41 0xA5 7 0x5A
check "state write" "0" "$?"
check "state read in a new run" "a5 07 5a" \
    "$(M640_VIRTUAL_DEVICES=keyboard M640_VIRTUAL_STATE="$state" "$CTL" read keyboard 0x41 3)"
check "state via the receiver" "a5 07 5a" \
    "$(M640_VIRTUAL_DEVICES=keyboard24g M640_VIRTUAL_STATE="$state" "$CTL" read keyboard 0x41 3)"
check "state file" "a5075a" "$(od -An -tx1 -j 0x41 -N 3 "$state/keyboard/settings.bin" | tr -d ' \n')"
check "state file size" "1024" "$(stat -c %s "$state/keyboard/settings.bin")"
check "without the folder: factory" "$factory" \
    "$(M640_VIRTUAL_DEVICES=keyboard "$CTL" read keyboard 0x41 3)"
head -c 5 /dev/zero >"$state/keyboard/settings.bin"
check "broken file: factory" "$factory" \
    "$(M640_VIRTUAL_DEVICES=keyboard M640_VIRTUAL_STATE="$state" "$CTL" read keyboard 0x41 3 2>/dev/null)"
check "broken file kept aside" "5" "$(stat -c %s "$state/keyboard/settings.bin.bad")"
rm -rf "$state"
# A profile applied to the virtual keyboard: the settings block it sends
# carries the profile's lighting and options (bytes 0-34 and 42-48; 35-41 are
# the clock), the macro of its first key is listed, the colours go out.
adir=$(mktemp -d)
cat > "$adir/p.Json" <<'JSON'
{"Device": [{"LightInfo": {"SelectItem": 7, "Light": 4, "Speed": 1, "Fx": 0, "MultiColor": 0,
                           "Red": 18, "Green": 52, "Blue": 86, "ZZCCLedMode": 2, "CustomGroup": 1},
             "SystemStages": {"Repeat": 20, "RepeatDelay": 1, "Key6Flag": 1, "PollingRate": 3,
                              "WFlag": 1, "WinFlag": 0, "KeyShake": 5},
             "FrameIntervalTime": 300,
             "KeyList": [{"Assignment": 7340033, "DefaultAssignment": 2097193}]}]}
JSON
cat > "$adir/macro.config" <<'JSON'
{"MacroInfo": [{"MacroName": "a", "Guid": "2024_03_05_14_07_09_000"}]}
JSON
cat > "$adir/2024_03_05_14_07_09_000.mac" <<'JSON'
{"Events": [{"Action": "down", "Type": 10, "Button": 4, "Delay": "50"}]}
JSON
out=$(M640_VIRTUAL_DEVICES=keyboard "$CTL" apply keyboard "$adir/p.Json" 2>&1)
check "apply exit" "0" "$?"
check "apply settings" "00 07 04 04 00 00 12 34 56 00 00 00 00 00 00 00 00 00 02 01 01 00 03 00 00 01 00 00 00 00 00 00 00 00 00" \
    "$(echo "$out" | grep '^settings' | cut -d' ' -f2-36)"
check "apply settings tail" "00 2c 01 05 00 00 00" "$(echo "$out" | grep '^settings' | cut -d' ' -f44-50)"
check "apply macros" "macros 1" "$(echo "$out" | grep '^macros')"
check "apply colours" "colours group 1" "$(echo "$out" | grep '^colours')"
out=$(M640_VIRTUAL_DEVICES=keyboard24g "$CTL" apply keyboard "$adir/p.Json" --macros "$adir" 2>&1)
check "apply through the receiver" "0 00 07 04 04" "$? $(echo "$out" | grep '^settings' | cut -d' ' -f2-5)"
# Applied with a state folder, the keyboard keeps what the file holds: a later
# run reads the settings back, and the area files hold the key map (Esc on
# the first macro), the settings block and the macro image.
state=$(mktemp -d)
M640_VIRTUAL_DEVICES=keyboard M640_VIRTUAL_STATE="$state" "$CTL" apply keyboard "$adir/p.Json" >/dev/null 2>&1
check "apply with a state folder" "0" "$?"
check "applied settings read in a new run" "07 04 04 00 00 12 34 56" \
    "$(M640_VIRTUAL_DEVICES=keyboard M640_VIRTUAL_STATE="$state" "$CTL" read keyboard 1 8)"
check "settings file" "0007040400001234" "$(od -An -tx1 -N 8 "$state/keyboard/settings.bin" | tr -d ' \n')"
check "key map file" "700001" "$(od -An -tx1 -N 3 "$state/keyboard/keytable.bin" | tr -d ' \n')"
check "macro image file" "aa55" "$(od -An -tx1 -N 2 "$state/keyboard/macros.bin" | tr -d ' \n')"
rm -rf "$state"
echo '{"Device": [' > "$adir/broken.Json"
echo '{"Profiles": []}' > "$adir/other.Json"
for f in broken.Json other.Json missing.Json; do
    err=$(M640_VIRTUAL_DEVICES=keyboard "$CTL" apply keyboard "$adir/$f" 2>&1 >/dev/null)
    check "apply refuses $f" "1 does not load" "$? $(echo "$err" | grep -o 'does not load')"
done
check "broken file kept" '{"Device": [' "$(cat "$adir/broken.Json")"
for args in "apply printer $adir/p.Json" "apply keyboard" "apply keyboard $adir/p.Json --macros" \
            "apply keyboard $adir/p.Json --screen 800x600" "apply mousepad $adir/p.Json --macros $adir"; do
    out=$("$CTL" $args 2>/dev/null)
    check "rejects '$args'" "2:" "$?:$out"
done
rm -rf "$adir"

# A profile applied to the virtual mouse, on its cable and through the
# receiver: the mode record it prints is what the mouse keeps in slot 0 (the
# screen size little-endian in bytes 60-63), button 3 of the picture (the
# mouse's fourth slot from its factory function 10 10 00, fifth in its scan)
# plays the macro, and the macro block is built by the rule of event_block.h.
mdir=$(mktemp -d)
cat > "$mdir/m.Json" <<'JSON'
{"Device": [{"KeyList": [{"Assignment": 1048832, "DefaultAssignment": 1048832},
                         {"Assignment": 1049088, "DefaultAssignment": 1049088},
                         {"Assignment": 1049600, "DefaultAssignment": 1049600},
                         {"Assignment": 7340033, "DefaultAssignment": 1052672}]}]}
JSON
cat > "$mdir/macro.config" <<'JSON'
{"MacroInfo": [{"MacroName": "a", "Guid": "2024_03_05_14_07_09_000"}]}
JSON
cat > "$mdir/2024_03_05_14_07_09_000.mac" <<'JSON'
{"Events": [{"Action": "down", "Type": 10, "Button": 4, "Delay": "50"}]}
JSON
for link in mouse mouse24g; do
    state=$(mktemp -d)
    out=$(M640_VIRTUAL_DEVICES=$link M640_VIRTUAL_STATE="$state" "$CTL" apply mouse "$mdir/m.Json" \
        --screen 1920x1080 2>&1)
    check "apply mouse on $link" "0|macros 1|keys written" "$?|$(echo "$out" | grep -E '^(macros|keys)' | tr '\n' '|' | sed 's/|$//')"
    check "mode record file on $link" "$(echo "$out" | grep '^record' | cut -d' ' -f2- | tr -d ' ')" \
        "$(od -An -tx1 -N 66 "$state/mouse/settings.bin" | tr -d ' \n')"
    check "record bytes 59-63 on $link" "0180073804" \
        "$(od -An -tx1 -j 59 -N 5 "$state/mouse/settings.bin" | tr -d ' \n')"
    check "key table file on $link" "100100100200100400100800700001130100130200130300" \
        "$(od -An -tx1 -N 24 "$state/mouse/keytable.bin" | tr -d ' \n')"
    check "macro block file on $link" "aa551a000100000000000000000000001200010000003200""8a04" \
        "$(od -An -tx1 -N 26 "$state/mouse/macros.bin" | tr -d ' \n')"
    rm -rf "$state"
done
# Without --screen and without an X server the mouse gets a screen of 0 x 0.
out=$(env -u DISPLAY M640_VIRTUAL_DEVICES=mouse "$CTL" apply mouse "$mdir/m.Json" 2>&1)
check "apply mouse without a screen" "0 01 00 00 00 00 1" \
    "$? $(echo "$out" | grep '^record' | cut -d' ' -f61-65) $(echo "$out" | grep -c 'no X server')"
# Refusals leave the mouse as it was: a bad --screen never reaches it, a file
# that is not JSON is neither applied nor replaced, and macros past the 2048
# bytes of macro memory (16 + 6 + 4 x 520 = 2102: 13 events and 2 bytes too
# many) stop the whole profile before anything is written.
state=$(mktemp -d)
M640_VIRTUAL_DEVICES=mouse M640_VIRTUAL_STATE="$state" "$CTL" apply mouse "$mdir/m.Json" \
    --screen 1920x1080 >/dev/null 2>&1
for screen in 0x1080 1920x 1920x65536 -1x5 1920X1080 "1920x1080 " 0x10x0x10; do
    out=$(M640_VIRTUAL_DEVICES=mouse "$CTL" apply mouse "$mdir/m.Json" --screen "$screen" 2>/dev/null)
    check "rejects --screen '$screen'" "2:" "$?:$out"
done
echo '{"Device": [' > "$mdir/broken.Json"
err=$(M640_VIRTUAL_DEVICES=mouse M640_VIRTUAL_STATE="$state" "$CTL" apply mouse "$mdir/broken.Json" \
    --screen 800x600 2>&1 >/dev/null)
check "apply mouse refuses a file that is not JSON" "1 not JSON" "$? $(echo "$err" | grep -o 'not JSON')"
check "refused file kept" '{"Device": [' "$(cat "$mdir/broken.Json")"
long=$(printf '{"Action": "down", "Type": 10, "Button": 4, "Delay": "5"},%.0s' $(seq 520))
echo "{\"Events\": [${long%,}]}" > "$mdir/2024_03_05_14_07_09_000.mac"
err=$(M640_VIRTUAL_DEVICES=mouse M640_VIRTUAL_STATE="$state" "$CTL" apply mouse "$mdir/m.Json" \
    --screen 800x600 2>&1 >/dev/null)
check "apply mouse refuses macros too long" "1 the macros are 13 events too long for the mouse" \
    "$? $(echo "$err" | grep -o 'the macros are.*')"
check "nothing written after the refusals" "80073804|1a00" \
    "$(od -An -tx1 -j 60 -N 4 "$state/mouse/settings.bin" | tr -d ' \n')|$(od -An -tx1 -j 2 -N 2 "$state/mouse/macros.bin" | tr -d ' \n')"
rm -rf "$state" "$mdir"

# The pad's lighting applied over the record it holds: bytes 1-8 come from
# the profile, bytes 9-20 stay the pad's own.
pdir=$(mktemp -d)
state=$(mktemp -d)
cat > "$pdir/pad.Json" <<'JSON'
{"Device": [{"LightInfo": {"SelectItem": 2, "Light": 3, "Speed": 1, "Fx": 1, "MultiColor": 0,
                           "Red": 18, "Green": 52, "Blue": 86}}]}
JSON
M640_VIRTUAL_DEVICES=mousepad M640_VIRTUAL_STATE="$state" "$CTL" write mousepad 9 \
    0x91 0x92 0x93 0x94 0x95 0x96 0x97 0x98 0x99 0x9a 0x9b 0x9c
out=$(M640_VIRTUAL_DEVICES=mousepad M640_VIRTUAL_STATE="$state" "$CTL" apply mousepad "$pdir/pad.Json" 2>&1)
check "apply mousepad" "0 03 04 01 00 12 34 56 91 92 93 94 95 96 97 98 99 9a 9b 9c" \
    "$? $(echo "$out" | grep '^record' | cut -d' ' -f4-)"
check "pad record file" "$(echo "$out" | grep '^record' | cut -d' ' -f2- | tr -d ' ')" \
    "$(od -An -tx1 -N 21 "$state/mousepad/settings.bin" | tr -d ' \n')"
rm -rf "$state" "$pdir"

# Fire presets of a mouse folder: shown shot by shot and written to the mouse
# as Save to mouse does; a folder without all four is refused.
sdir=$(mktemp -d)
defaults="$(dirname "$0")/../../data/DefaultData"
cp "$defaults"/ShootData_*.Shoot "$sdir/"
check "shoot show" "30" "$("$CTL" shoot show "$sdir" 1 | wc -l)"
check "shoot show first shot" "0" "$("$CTL" shoot show "$sdir" 0 | head -n 1 | cut -d' ' -f1)"
state=$(mktemp -d)
out=$(M640_VIRTUAL_DEVICES=mouse M640_VIRTUAL_STATE="$state" "$CTL" shoot write mouse "$sdir" 2>&1)
check "shoot write" "0 2920" "$? $(echo "$out" | grep -o '[0-9]* bytes' | cut -d' ' -f1)"
check "shoot block file" "aa55680b0400" "$(od -An -tx1 -N 6 "$state/mouse/shoot.bin" | tr -d ' \n')"
out=$(M640_VIRTUAL_DEVICES=mouse24g "$CTL" shoot write mouse "$sdir" 2>&1)
check "shoot write through the receiver" "0" "$?"
rm -rf "$state"
rm "$sdir/ShootData_3.Shoot"
M640_VIRTUAL_DEVICES=mouse "$CTL" shoot write mouse "$sdir" > /dev/null 2>&1
check "shoot write refuses a folder without preset 3" "1" "$?"
echo '{"MacroName": "x", "Events": [{"Action": "down", "Type": 10, "Button": 4, "Delay": "5"}]}' \
    > "$sdir/ShootData_3.Shoot"
"$CTL" shoot show "$sdir" 3 > /dev/null 2>&1
check "shoot show refuses a macro file" "1" "$?"
for args in "shoot show $sdir 4" "shoot write keyboard $sdir" "shoot"; do
    "$CTL" $args > /dev/null 2>&1
    check "rejects '$args'" "2" "$?"
done
rm -rf "$sdir"

# Display frames: a picture is one frame, an animated GIF a frame per picture;
# the virtual keyboard keeps what it got in display.bin.
ddir=$(mktemp -d)
state=$(mktemp -d)
bytes_at() {  # file offset count: the bytes as hex digits
    od -An -tx1 -j "$2" -N "$3" "$1" | tr -d ' \n'
}
if command -v convert > /dev/null; then
    convert -size 240x135 xc:blue -fill red -draw "point 239,134" "$ddir/still.png"
    out=$(M640_VIRTUAL_DEVICES=keyboard M640_VIRTUAL_STATE="$state" "$CTL" display keyboard \
        "$ddir/still.png" 2> /dev/null)
    check "display still" "0 frames 1" "$? $(echo "$out" | head -n 1)"
    check "display still pixels" "001f001f" "$(bytes_at "$state/keyboard/display.bin" 0 4)"
    # The last pixel, then the padding up to 65536 bytes.
    check "display still padding" "f800ffff" "$(bytes_at "$state/keyboard/display.bin" 64798 4)"
    check "display still frame count" "01" "$(bytes_at "$state/keyboard/settings.bin" 34 1)"
    convert -delay 10 -size 8x8 xc:red xc:lime xc:blue "$ddir/anim.gif"
    out=$(M640_VIRTUAL_DEVICES=keyboard M640_VIRTUAL_STATE="$state" "$CTL" display keyboard \
        "$ddir/anim.gif" --interval 250 2> /dev/null)
    check "display animation" "0 frames 3 bytes 196608" \
        "$? $(echo "$out" | grep -E '^(frames|bytes)' | tr '\n' ' ' | sed 's/ $//')"
    check "display animation frames" "f800 07e0 001f" \
        "$(for k in 0 1 2; do bytes_at "$state/keyboard/display.bin" $((k * 65536)) 2; echo; done |
            tr '\n' ' ' | sed 's/ $//')"
    check "display animation count and interval" "03 fa00" \
        "$(bytes_at "$state/keyboard/settings.bin" 34 1) $(bytes_at "$state/keyboard/settings.bin" 43 2)"
else
    echo "SKIP display frames: ImageMagick's convert is not installed"
fi
echo "not a picture" > "$ddir/notes.png"
err=$(M640_VIRTUAL_DEVICES=keyboard "$CTL" display keyboard "$ddir/notes.png" 2>&1 > /dev/null)
check "display refuses what is no picture" "1 yes" "$? $(echo "$err" | grep -q 'cannot be read' && echo yes)"
err=$(M640_VIRTUAL_DEVICES=keyboard24g "$CTL" display keyboard "$ddir/notes.png" 2>&1 > /dev/null)
check "display refuses the receiver" "1 yes" "$? $(echo "$err" | grep -q 'cable' && echo yes)"
for args in "display keyboard $ddir/x.png --interval 30" "display mouse $ddir/x.png" \
            "display keyboard" "display keyboard --interval 100"; do
    "$CTL" $args > /dev/null 2>&1
    check "rejects '$args'" "2" "$?"
done
rm -rf "$ddir" "$state"

# The spectrum of a WAV file. The file is written here byte by byte: a mono
# 16-bit file of 2048 values, a square wave of period 64 (bin 16) and
# amplitude 10, behind a chunk of odd size that the reader has to step over.
# Its odd harmonics m have 10 / (16 sin(pi m / 64)) * 16: 203 at bin 16, 68 at
# bin 48, nothing at the even ones.
le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)); }
le32() { printf '%s%s' "$(le16 $(($1 & 65535)))" "$(le16 $(($1 >> 16)))"; }
write_wav() {  # file fmt-chunk-bytes fmt-chunk-size
    local period
    period=$(for i in $(seq 32); do printf '\\x0a\\x00'; done; for i in $(seq 32); do printf '\\xf6\\xff'; done)
    {
        printf "RIFF$(le32 $((4 + 12 + 8 + $3 + 8 + 4096)))WAVE"
        printf "LIST$(le32 3)abc\\x00"
        printf "fmt $(le32 "$3")$2"
        printf "data$(le32 4096)"
        for i in $(seq 32); do printf "$period"; done
    } > "$1"
}
pcm_format() { printf '%s' "$(le16 1)$(le16 1)$(le32 8000)$(le32 16000)$(le16 2)$(le16 "$1")"; }
extensible_format() {  # the sub-format GUID: its format code, then the rest of the PCM GUID
    printf '%s' "$(le16 65534)$(le16 1)$(le32 8000)$(le32 16000)$(le16 2)$(le16 16)$(le16 22)$(le16 16)$(le32 4)$(le16 "$1")"
    printf '%s' '\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71'
}
peak() { tr ' ' '\n' | awk '$1 > max { max = $1; at = NR - 1 } END { print at, max }'; }
sdir=$(mktemp -d)
write_wav "$sdir/square.wav" "$(pcm_format 16)" 16
out=$("$CTL" spectrum "$sdir/square.wav")
check "spectrum" "0 500 0" "$? $(echo "$out" | wc -w) $(echo "$out" | cut -d' ' -f1)"
check "spectrum peak" "16 203" "$(echo "$out" | peak)"
check "spectrum bins 32, 48 and 64" "0 68 0" "$(echo "$out" | cut -d' ' -f33,49,65)"
# A whole period on gives the same values, half a period on the same negated.
check "spectrum offset of a period" "$out" "$("$CTL" spectrum "$sdir/square.wav" --offset 64)"
check "spectrum offset of half a period" "$out" "$("$CTL" spectrum --offset 32 "$sdir/square.wav")"
# Past the end of the data the window is zero-filled: half the square wave.
out=$("$CTL" spectrum "$sdir/square.wav" --offset 1536)
check "spectrum zero-filled" "0 16" "$? $(echo "$out" | peak | cut -d' ' -f1)"
check "spectrum past the end" "0 $(zeros 500 | sed 's/./0 /g; s/ $//')" \
    "$? $("$CTL" spectrum "$sdir/square.wav" --offset 9999999999)"
write_wav "$sdir/extensible.wav" "$(extensible_format 1)" 40
check "spectrum extensible" "$("$CTL" spectrum "$sdir/square.wav")" \
    "$("$CTL" spectrum "$sdir/extensible.wav")"
write_wav "$sdir/float.wav" "$(extensible_format 3)" 40
write_wav "$sdir/8bit.wav" "$(pcm_format 8)" 16
echo "not a sound" > "$sdir/notes.wav"
head -c 30 "$sdir/square.wav" > "$sdir/cut.wav"
for f in float 8bit notes cut missing; do
    err=$("$CTL" spectrum "$sdir/$f.wav" 2>&1 > /dev/null)
    check "spectrum refuses $f" "1 yes" "$? $([ -n "$err" ] && echo yes)"
done
for args in "spectrum" "spectrum $sdir/square.wav --offset" "spectrum $sdir/square.wav --offset -1" \
            "spectrum $sdir/square.wav --offset 0x10" "spectrum $sdir/square.wav --offset 12345678901" \
            "spectrum $sdir/square.wav --bogus" "spectrum $sdir/square.wav $sdir/square.wav"; do
    out=$("$CTL" $args 2>/dev/null)
    check "rejects '$args'" "2:" "$?:$out"
done
rm -rf "$sdir"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
