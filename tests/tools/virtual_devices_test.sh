#!/usr/bin/env bash
# The running program, started without virtual devices, plugs and unplugs
# them when m640ctl tells it to: their entries appear in the selector and go.
set -u
APP="$1"
CTL="$2"
passes=0
failures=0
check() {  # name condition-result
    if [ "$2" = 0 ]; then passes=$((passes + 1)); else failures=$((failures + 1)); echo "FAIL $1"; fi
}

work=$(mktemp -d)
trap 'kill -9 $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export M640_DEBUG=1 QT_QPA_PLATFORM=offscreen
unset M640_VIRTUAL_DEVICES

count() {  # pattern
    grep -c "$1" "$work/app.log" 2>/dev/null || true
}
wait_count() {  # pattern at-least seconds
    for _ in $(seq 1 $(( $3 * 10 ))); do
        [ "$(count "$1")" -ge "$2" ] && return 0
        sleep 0.1
    done
    return 1
}

"$APP" > "$work/app.log" 2>&1 &
app=$!
wait_count "软件标示" 1 30   # the first scan pass is over
check "program starts" $?

"$CTL" virtual plug keyboard > /dev/null
check "plug answered" $?
wait_count "entry keyboard shown" 1 10
check "keyboard entry appears" $?
"$CTL" virtual unplug keyboard > /dev/null
check "unplug answered" $?
wait_count "entry keyboard hidden" 1 10
check "keyboard entry goes" $?

# The mouse on its receiver, then on its cable: one entry throughout.
"$CTL" virtual plug mouse24g > /dev/null && "$CTL" virtual plug mouse > /dev/null &&
    "$CTL" virtual unplug mouse24g > /dev/null
check "receiver and cable answered" $?
wait_count "entry mouse shown" 1 10
check "mouse entry appears" $?
"$CTL" virtual unplug all > /dev/null
wait_count "entry mouse hidden" 1 10
check "mouse entry goes with all" $?
"$CTL" virtual plug all > /dev/null
wait_count "entry keyboard shown" 2 10 && wait_count "entry mouse shown" 2 10
check "all plugs keyboard and mouse" $?

kill -0 "$app" 2>/dev/null
check "program still runs" $?
kill "$app"
wait "$app" 2>/dev/null

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
