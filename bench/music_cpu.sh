#!/usr/bin/env bash
# CPU of the program over 20 s with the virtual keyboard on a private sound
# server (PulseAudio with a null sink) playing a tone, on a virtual desktop:
#   a) the keyboard on the music effect: the program captures what plays,
#      computes spectra, and lights the keys to them;
#   b) the same with the window closed to the tray: the capture and the
#      stream to the keyboard, without the picture;
#   c) the keyboard on a still effect: nothing uses the capture, so it is off.
# Prints percent of one core for each, and whether the capture ran.
#   bench/music_cpu.sh [path/to/m640-arc-one] [path/to/m640ctl] [seconds]
# CASES="a b" measures only those cases.
set -u
HERE="$(cd "$(dirname "$0")" && pwd)"
APP="${1:-$HERE/../build/bin/m640-arc-one}"
CTL="${2:-$HERE/../build/bin/m640ctl}"
SPAN="${3:-20}"
TOOLS="$HERE/../tests/tools"
. "$TOOLS/x_desktop.sh"
. "$TOOLS/x_controls.sh"
x_desktop_enter "$0" "$APP" "$CTL" "$SPAN"
x_desktop_home
unset M640_DEBUG
for tool in pulseaudio pacat pactl; do
    command -v "$tool" > /dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
. "$HERE/cpu_common.sh"

# A sound server of our own, a null sink as the default, and a tone on it.
snd="$work/sound"
mkdir -p "$snd"
cat > "$snd/server.pa" <<PA
load-module module-null-sink sink_name=a format=s16le rate=48000 channels=2
load-module module-native-protocol-unix socket=$snd/native auth-anonymous=1
set-default-sink a
PA
export PULSE_RUNTIME_PATH="$snd" PULSE_STATE_PATH="$snd" PULSE_SERVER="unix:$snd/native"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=false \
    --realtime=false --high-priority=false --log-target=stderr -F "$snd/server.pa" \
    > "$snd/server.log" 2>&1 &
pids+=("$!")
for _ in $(seq 1 100); do
    pactl info > /dev/null 2>&1 && break
    sleep 0.1
done
pactl info > /dev/null 2>&1 || fail "the sound server did not start"
# 1 kHz at half scale, stereo, long enough for both measurements.
awk 'BEGIN { for (i = 0; i < 48000 * 120; i++) { v = int(16000 * sin(2 * 3.14159265 * 1000 * i / 48000));
      if (v < 0) v += 65536; printf "%c%c%c%c", v % 256, int(v / 256), v % 256, int(v / 256) } }' \
    LC_ALL=C > "$snd/tone.raw"
pacat --device=a --format=s16le --rate=48000 --channels=2 --raw "$snd/tone.raw" &
pids+=("$!")

start_window_manager
start_tray_host


measure() {  # label effect-code setup
    [ -z "${CASES:-}" ] || [[ " $CASES " == *" ${1%%)*} "* ]] || return 0
    local state="$work/state-$2"
    M640_VIRTUAL_DEVICES=keyboard M640_VIRTUAL_STATE="$state" "$CTL" write keyboard 1 "$2" > /dev/null
    log="$work/app-$2.log"
    export M640_VIRTUAL_DEVICES=keyboard M640_VIRTUAL_STATE="$state" M640_VIRTUAL_TRAFFIC=0
    start_program "$log"
    unset M640_VIRTUAL_DEVICES M640_VIRTUAL_STATE M640_VIRTUAL_TRAFFIC
    sleep 5
    $3
    sleep 1
    local used recording
    used=$(cpu_percent "$app" "$SPAN")
    # A record stream of the program on the server: the capture runs.
    recording=$(pactl list short source-outputs | wc -l)
    kill "$app"
    wait "$app" 2>/dev/null
    printf "%-46s %6s %% of one core (capture streams: %d)\n" "$1" "$used" "$recording"
}
measure "a) music effect, a tone playing" 21 shown
measure "b) the same, window in the tray" 21 to_tray
measure "c) still effect, a tone playing" 1 shown
