#!/usr/bin/env bash
# The toolkit's tray icon where a tray is: on a virtual desktop with a window
# manager (openbox) and a stand-alone system tray (trayer), the icon is made
# and shown, and hiding the window puts it into the tray instead of
# minimising it. ($1: the toolkit's test program.)
set -u
APP="$1"
. "$(dirname "$0")/x_desktop.sh"
x_desktop_enter "$0" "$@"
x_desktop_home

fail() {
    echo "FAIL: $*"
    exit 1
}
start_window_manager
start_tray_host
[ -n "$tray" ] || fail "the tray host did not show"
M640_TRAY_HOST=1 QT_QPA_PLATFORM=xcb "$APP" --gtest_filter='WindowTest.TrayIconOrMinimise' ||
    fail "the tray test failed on a desktop with a tray"
