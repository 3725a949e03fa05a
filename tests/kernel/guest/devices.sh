# The devices through the real kernel: m640-usb-gadget makes the virtual
# devices USB gadgets on dummy_hcd, so the host side of the same kernel binds
# them with usbhid and gives them real hidraw nodes. Sourced by checks.sh;
# the `check` lines at the end run in order.
#
# The kernel's hid function has four /dev/hidgN in all and every link has two
# interfaces (the boot keyboard or mouse, then the command interface), so the
# links take turns: keyboard and mouse, then the mouse pad and the keyboard's
# receiver, then the mouse's receiver. Each turn's commands run first on the
# virtual bus (before any gadget exists, so that m640ctl finds only virtual
# devices), then on the real nodes, and the memory the gadget keeps must equal
# what the virtual bus kept.

GADGET_LOG=$M640_WORK/gadget.log
GADGET_CONTROL=/run/m640-usb-gadget.sock
REAL=$M640_WORK/real          # the gadget's state folder
VIRT=$M640_WORK/virtual       # the virtual bus's, turn after turn
FX=$M640_GUEST/fixtures
DEFAULTS=$M640_BIN/DefaultData

product_of() {  # LINK: its product id as the kernel writes it
  case $1 in
    keyboard) echo 511B ;;
    keyboard24g) echo 511C ;;
    mouse) echo 221C ;;
    mouse24g) echo 221D ;;
    mousepad) echo 1004 ;;
  esac
}

node_of() {  # LINK INTERFACE: the /dev/hidrawN of that USB interface of the link
  _pid=$(product_of "$1")
  for _d in /sys/class/hidraw/hidraw*; do
    grep -q "^HID_ID=0003:0000320F:0000$_pid\$" "$_d/device/uevent" 2>/dev/null || continue
    [ "$(cat "$_d/device/../bInterfaceNumber" 2>/dev/null)" = "0$2" ] || continue
    echo "/dev/${_d##*/}"
    return 0
  done
  return 1
}

no_node_of() {  # LINK
  ! node_of "$1" 0 >/dev/null && ! node_of "$1" 1 >/dev/null
}

gadget_running() {
  [ -f "$M640_WORK/gadget.pid" ] && kill -0 "$(cat "$M640_WORK/gadget.pid")" 2>/dev/null
}

# Starts the gadget with LINKs and waits until the host has their nodes.
gadget_start() {  # LINK...
  : >"$GADGET_LOG"
  m640-usb-gadget --state "$REAL" --traffic 20 "$@" >>"$GADGET_LOG" 2>&1 &
  echo $! >"$M640_WORK/gadget.pid"
  wait_for 30 grep -q '^ready$' "$GADGET_LOG" || { cat "$GADGET_LOG"; return 1; }
  cat "$GADGET_LOG"
  for _l in "$@"; do
    nodes_up "$_l" || return 1
  done
}

nodes_up() {  # LINK
  wait_for 20 node_of "$1" 0 >/dev/null && wait_for 20 node_of "$1" 1 >/dev/null && return 0
  echo "no hidraw nodes for $1:"
  for _d in /sys/class/hidraw/hidraw*; do
    echo "  $_d $(grep HID_ID "$_d/device/uevent") if $(cat "$_d/device/../bInterfaceNumber")"
  done
  return 1
}

plug() {  # LINK: plugs it in and waits for its nodes
  m640-usb-gadget plug "$1" || return 1
  nodes_up "$1"
}

unplug() {  # LINK: pulls it out and waits until its nodes went
  m640-usb-gadget unplug "$1" || return 1
  wait_for 20 no_node_of "$1" || { echo "the nodes of $1 stayed"; return 1; }
}

# ---- the commands of each turn, on either bus ----

# Runs m640ctl with ARGS and writes what it said, its progress lines left
# out, and its exit status; the clock the keyboard's settings carry (bytes
# 35-41) is blanked, as no two runs set the same time.
transcript() {  # ARGS...
  echo "\$ m640ctl $*"
  m640ctl "$@" >"$M640_WORK/transcript.out" 2>&1
  _rc=$?
  grep -vE '^ *[0-9]+%$' "$M640_WORK/transcript.out" |
    awk '$1 == "settings" { for (i = 37; i <= 43; i++) $i = ".." } { print }'
  echo "exit $_rc"
}

turn_commands() {  # TURN
  case $1 in
    1)
      transcript info keyboard
      transcript info mouse
      transcript write keyboard 0x41 0xA5 7 0x5A
      transcript read keyboard 0x41 3
      transcript apply keyboard "$DEFAULTS/keyboard.Json"
      # A profile whose first key plays a macro: the macro goes down too.
      transcript apply keyboard "$FX/macro-profile/keyboard.Json"
      transcript apply mouse "$DEFAULTS/mouse.Json" --screen 1920x1080
      transcript shoot write mouse "$DEFAULTS"
      transcript display keyboard "$FX/still.png"
      transcript display keyboard "$FX/anim3.gif" --interval 250
      ;;
    2)
      transcript info mousepad
      transcript apply mousepad "$DEFAULTS/MousePad.Json"
      transcript write mousepad 16 1 2 3
      transcript info keyboard
      transcript apply keyboard "$FX/macro-profile/keyboard.Json"
      ;;
    3)
      transcript info mouse
      transcript apply mouse "$DEFAULTS/mouse.Json" --screen 1920x1080
      ;;
  esac
}

turn_links() {  # TURN: the virtual devices of the turn
  case $1 in
    1) echo keyboard,mouse ;;
    2) echo mousepad,keyboard24g ;;
    3) echo mouse24g ;;
  esac
}

turn_devices() {  # TURN: the state folders the turn changes
  case $1 in
    1) echo keyboard mouse ;;
    2) echo mousepad keyboard ;;
    3) echo mouse ;;
  esac
}

# The reference: every turn on the virtual bus, each turn's transcript and
# state kept.
reference() {
  gadget_running && { echo "a gadget runs: m640ctl would find its devices"; return 1; }
  for t in 1 2 3; do
    M640_VIRTUAL_DEVICES=$(turn_links $t) M640_VIRTUAL_STATE=$VIRT M640_VIRTUAL_TRAFFIC=20 \
      turn_commands $t >"$M640_WORK/virtual.$t.out"
    rm -rf "$VIRT.$t"
    cp -a "$VIRT" "$VIRT.$t"
    M640_VIRTUAL_DEVICES=$(turn_links $t) m640ctl list >"$M640_WORK/virtual.list.$t"
    cat "$M640_WORK/virtual.list.$t"
  done
  grep -c '^exit 0$' "$M640_WORK"/virtual.*.out
  ! grep -v '^exit 0$' "$M640_WORK"/virtual.*.out | grep -q '^exit'
}

# Two state folders agree on a device's areas; of the keyboard's settings
# only the clock (bytes 35-41 of a 64-byte slot block) may differ.
same_state() {  # DEVICE VIRTUAL-FOLDER
  _ok=0
  for _f in "$2/$1"/*.bin; do
    _name=${_f##*/}
    if [ ! -f "$REAL/$1/$_name" ]; then
      echo "$1/$_name: missing in the gadget's state"
      _ok=1
      continue
    fi
    _diff=$(cmp -l "$_f" "$REAL/$1/$_name" 2>&1 | awk -v clock="$1/$_name" '
      clock == "keyboard/settings.bin" && ($1 - 1) % 64 >= 35 && ($1 - 1) % 64 <= 41 { next }
      { print }')
    if [ -n "$_diff" ]; then
      echo "$1/$_name differs (offset virtual real, octal):"
      echo "$_diff" | head -n 20
      _ok=1
    fi
  done
  return $_ok
}

# A turn on the real nodes: the same transcript and the same memory.
real_turn() {  # TURN
  turn_commands "$1" >"$M640_WORK/real.$1.out"
  _ok=0
  if ! diff "$M640_WORK/virtual.$1.out" "$M640_WORK/real.$1.out"; then
    echo "m640ctl said other things on the real nodes (above: - virtual bus, + real)"
    _ok=1
  fi
  for _dev in $(turn_devices "$1"); do
    same_state "$_dev" "$VIRT.$1" || _ok=1
  done
  [ "$_ok" = 0 ] && cat "$M640_WORK/real.$1.out"
  return $_ok
}

# ---- what the kernel made of the gadget ----

# Every interface of each link is a hidraw node bound by usbhid's generic
# driver; interface 0 is also an input device; the firmware version is the
# USB device's bcdDevice.
interfaces_bound() {  # LINK...
  _ok=0
  for _l in "$@"; do
    for _i in 0 1; do
      _n=$(node_of "$_l" $_i) || { echo "$_l: no interface $_i"; _ok=1; continue; }
      _sys=/sys/class/hidraw/${_n##*/}/device
      _drv=$(readlink "$_sys/driver")
      echo "$_l interface $_i: $_n, driver ${_drv##*/}, bcdDevice $(cat "$_sys/../../bcdDevice")"
      case $_drv in *hid-generic) ;; *) echo "  not bound by hid-generic"; _ok=1 ;; esac
      [ "$(cat "$_sys/../../bcdDevice")" = 0205 ] || { echo "  bcdDevice is not 0205"; _ok=1; }
      if [ "$_i" = 0 ] && ! ls "$_sys/input" >/dev/null 2>&1; then
        echo "  interface 0 has no input device"
        _ok=1
      fi
    done
  done
  return $_ok
}

# m640ctl lists the slots the virtual bus gives, on the real nodes' paths:
# the command and event collections of interface 1, never interface 0.
list_matches() {  # TURN
  m640ctl list >"$M640_WORK/real.list" || return 1
  sed -E 's|virtual/[a-z0-9]+|NODE|' "$M640_WORK/virtual.list.$1" >"$M640_WORK/virtual.list.n"
  sed -E 's|/dev/hidraw[0-9]+|NODE|' "$M640_WORK/real.list" >"$M640_WORK/real.list.n"
  cat "$M640_WORK/real.list"
  diff "$M640_WORK/virtual.list.n" "$M640_WORK/real.list.n"
}

# The collections m640ctl finds on a node are those of the descriptor in
# sysfs, which is the descriptor the gadget gave: one collection on the boot
# interface, four on the command interface.
descriptors_match() {  # LINK...
  _ok=0
  for _l in "$@"; do
    for _i in 0 1; do
      _n=$(node_of "$_l" $_i) || { _ok=1; continue; }
      m640ctl descriptor "$_n" >"$M640_WORK/desc.node" 2>&1 || { cat "$M640_WORK/desc.node"; _ok=1; }
      m640ctl descriptor "/sys/class/hidraw/${_n##*/}/device/report_descriptor" \
        >"$M640_WORK/desc.sysfs" 2>&1
      diff "$M640_WORK/desc.sysfs" "$M640_WORK/desc.node" || _ok=1
      _want=$([ "$_i" = 0 ] && echo 1 || echo 4)
      _count=$(grep -cE '^[0-9]+ page=' "$M640_WORK/desc.node")
      echo "$_l interface $_i: $_count collections"
      cat "$M640_WORK/desc.node"
      [ "$_count" = "$_want" ] || { echo "  expected $_want"; _ok=1; }
    done
  done
  return $_ok
}

# ---- the device link and the window on the real nodes ----

real_node_tests() {
  _n=$(node_of keyboard 1) || return 1
  M640_REAL_COMMAND_PATH="$_n#vid_320f&pid_511b&mi_01&col04" \
    M640_REAL_EVENT_PATH="$_n#vid_320f&pid_511b&mi_01&col03" \
    M640_GADGET_CONTROL=$GADGET_CONTROL M640_REAL_LINK=keyboard \
    m640_real_node_tests --gtest_brief=1
}

window_tests() {
  HOME=$M640_WORK/window-home M640_GADGET_CONTROL=$GADGET_CONTROL \
    m640_real_window_tests --gtest_brief=1
}

# ---- the program itself ----

program_log=$M640_WORK/program.log

program_start() {  # [USER]
  mkdir -p "$M640_WORK/home-$1"
  if [ -n "$1" ]; then
    chown "$1" "$M640_WORK/home-$1"
    su -s /bin/sh "$1" -c "HOME=$M640_WORK/home-$1 XDG_RUNTIME_DIR=$M640_WORK/home-$1 \
      QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH=$QT_PLUGIN_PATH M640_DEBUG=1 \
      exec m640-arc-one" >"$program_log" 2>&1 &
  else
    HOME=$M640_WORK/home- XDG_RUNTIME_DIR=$M640_WORK/home- M640_DEBUG=1 \
      m640-arc-one >"$program_log" 2>&1 &
  fi
  echo $! >"$M640_WORK/program.pid"
}

program_stop() {
  kill "$(cat "$M640_WORK/program.pid")" 2>/dev/null
  pkill -f m640-arc-one 2>/dev/null
  sleep 0.5
}

# What the program may say on its error output besides its debug log: Qt's
# notes about the offscreen platform.
unexpected_lines() {
  grep -v '^m640\.' "$program_log" | grep -vE '^([0-9a-f]{8} +){7}[0-9a-f]{8}$|^$' |
    grep -vE 'This plugin does not support|QPlatformNativeInterface|propagateSizeHints|^QStandardPaths'
}

program_links() {  # ENTRY-LINE...: what the debug log must say, such as "mouse linked cable"
  program_start
  _linked=0
  for _line in "$@"; do
    wait_for 30 grep -q "entry $_line" "$program_log" || { echo "never: entry $_line"; _linked=1; }
  done
  sleep 2
  program_stop
  grep -E 'entry|firmware' "$program_log" | head -n 20
  [ "$_linked" = 0 ] || { echo "the devices' entries did not show"; tail -n 40 "$program_log"; return 1; }
  if unexpected_lines | grep -q .; then
    echo "unexpected lines on its output:"
    unexpected_lines | head -n 20
    return 1
  fi
}

# ---- stalls and unplugging ----

# A device that stops answering: the command ends with a clear error (and
# no hang), and works again once the device answers. (Its writes, which the
# kernel then holds for usbhid's own timeout, are the device-link tests'.)
stalled_write() {
  m640-usb-gadget stall keyboard on || return 1
  _start=$(uptime_ms)
  timeout 60 m640ctl info keyboard >"$M640_WORK/stall.out" 2>&1
  _rc=$?
  _took=$(($(uptime_ms) - _start))
  m640-usb-gadget stall keyboard off
  cat "$M640_WORK/stall.out"
  echo "exit $_rc after $_took ms"
  [ "$_rc" != 0 ] && [ "$_rc" != 124 ] || { echo "no clear failure"; return 1; }
  m640ctl info keyboard >/dev/null || { echo "info fails once the keyboard answers again"; return 1; }
}

# Pulled out while a command runs: it ends with a clear error and no hang;
# plugged back in, the device is found again and takes the next session's
# writes (the cut one ended with the power). STALL: "stall" holds the
# device's replies first, so the command surely waits for one as the cable
# goes; "moving" pulls it while reports flow.
unplug_during() {  # LINK STALL COMMAND...
  _link=$1
  _how=$2
  shift 2
  [ "$_how" = moving ] || m640-usb-gadget stall "$_link" on || return 1
  timeout 60 m640ctl "$@" >"$M640_WORK/cut.out" 2>&1 &
  _cmd=$!
  if [ "$_how" = moving ]; then
    wait_for 30 grep -q '[1-9]0%' "$M640_WORK/cut.out" || { echo "no progress shown"; cat "$M640_WORK/cut.out"; }
  else
    sleep 1
  fi
  unplug "$_link" || return 1
  wait "$_cmd"
  _rc=$?
  cat "$M640_WORK/cut.out"
  echo "exit $_rc"
  [ "$_rc" != 0 ] && [ "$_rc" != 124 ] || { echo "no clear failure"; return 1; }
  plug "$_link" || return 1
  wait_for 10 sh -c 'm640ctl list | grep -q 511b' || { echo "not found again"; return 1; }
  m640ctl write keyboard 0x41 0x11 0x22 0x33 || return 1
  _got=$(od -An -tx1 -j 65 -N 3 "$REAL/keyboard/settings.bin" | tr -d ' \n')
  echo "settings.bin at 0x41 after the replug: $_got"
  [ "$_got" = 112233 ]
}

unplug_during_apply() {
  unplug_during keyboard stall apply keyboard "$DEFAULTS/keyboard.Json"
}

unplug_during_display() {
  unplug_during keyboard moving display keyboard "$FX/anim60.gif" --interval 250 --yes
}

# ---- access rights ----

# As a user the node does not belong to (root 0600, as devtmpfs makes it
# without udev's rule): m640ctl says so, the program shows the device as
# needing access; the node's owner changed (what the rule's uaccess does),
# the running program links it without a restart.
no_access() {
  _n=$(node_of keyboard 1) || return 1
  ls -l "$_n"
  _out=$(su -s /bin/sh tester -c 'm640ctl info keyboard' 2>&1)
  _rc=$?
  echo "$_out"
  [ "$_rc" != 0 ] || { echo "m640ctl read a node it has no access to"; return 1; }
  echo "$_out" | grep -qi 'access' || { echo "m640ctl does not say it has no access"; return 1; }
  echo "$_out" | grep -qi 'udev' || { echo "m640ctl gives no hint of the udev rule"; return 1; }
  # Counted by node: the keyboard's and the mouse's two interfaces each.
  _list=$(su -s /bin/sh tester -c 'm640ctl list' 2>&1)
  echo "$_list"
  echo "$_list" | grep -q '^m640ctl: 4 device interface(s) could not be opened' ||
    { echo "m640ctl list does not count the four nodes it may not open"; return 1; }
  su -s /bin/sh tester -c "m640ctl descriptor $_n" >"$M640_WORK/desc.tester" 2>&1 ||
    { cat "$M640_WORK/desc.tester"; echo "the descriptor, anyone's to read in sysfs, was refused"; return 1; }
}

access_granted() {
  program_start tester
  wait_for 30 grep -q 'entry keyboard needs access' "$program_log"
  _shown=$?
  for _l in keyboard mouse; do
    for _i in 0 1; do
      chown tester "$(node_of $_l $_i)"
    done
  done
  wait_for 30 grep -q 'entry keyboard linked' "$program_log"
  _linked=$?
  program_stop
  grep -E 'entry' "$program_log" | head -n 20
  [ "$_shown" = 0 ] || { echo "the keyboard was not shown as needing access"; return 1; }
  [ "$_linked" = 0 ] || { echo "the keyboard did not link once it could be opened"; return 1; }
}

# Cable out, receiver in: m640ctl reaches the keyboard through the receiver,
# and the running program keeps its entry, now on the receiver.
cable_to_receiver() {
  program_start
  wait_for 30 grep -q 'entry keyboard linked' "$program_log" || { tail -n 30 "$program_log"; return 1; }
  unplug keyboard && plug keyboard24g || return 1
  m640ctl info keyboard | head -n 3 || return 1
  wait_for 30 grep -q 'entry keyboard linked receiver' "$program_log"
  _moved=$?
  program_stop
  grep -E 'entry' "$program_log" | head -n 20
  [ "$_moved" = 0 ] || { echo "the program did not follow the keyboard to its receiver"; return 1; }
}

# On SIGTERM the gadget takes every configfs entry it made down, and the
# host's nodes go.
gadget_stop() {
  kill -TERM "$(cat "$M640_WORK/gadget.pid")" || return 1
  wait_for 10 sh -c '! kill -0 $(cat "$M640_WORK/gadget.pid") 2>/dev/null' ||
    { echo "the gadget did not end"; return 1; }
  ls /sys/kernel/config/usb_gadget
  [ -z "$(ls /sys/kernel/config/usb_gadget)" ] || { echo "configfs entries stayed"; return 1; }
  wait_for 10 sh -c '! grep -qs 0000320F /sys/class/hidraw/*/device/uevent' ||
    { echo "hidraw nodes stayed"; return 1; }
}

# ---- figures (M640_KERNEL_FIGURES=1 on the host): what a keyboard apply
# and a 60-frame upload take here, on the real nodes and on the virtual bus.

uptime_ms() {
  awk '{ printf "%d\n", $1 * 1000 }' /proc/uptime
}

figure() {  # NAME COMMAND...: one line on the console with its time
  _name=$1
  shift
  _start=$(uptime_ms)
  "$@" >"$M640_WORK/figure.out" 2>&1
  _rc=$?
  echo "kernel-figure $_name: $(($(uptime_ms) - _start)) ms (exit $_rc)" >/dev/console
}

figures() {
  figure "apply keyboard, real nodes" m640ctl apply keyboard "$DEFAULTS/keyboard.Json"
  figure "display 60 frames, real nodes" \
    m640ctl display keyboard "$FX/anim60.gif" --interval 250 --yes
  # With the real ones out, m640ctl takes the virtual devices.
  unplug keyboard && unplug mouse || return 1
  export M640_VIRTUAL_DEVICES=keyboard M640_VIRTUAL_STATE=$M640_WORK/figures-virtual
  figure "apply keyboard, virtual bus" m640ctl apply keyboard "$DEFAULTS/keyboard.Json"
  figure "display 60 frames, virtual bus" \
    m640ctl display keyboard "$FX/anim60.gif" --interval 250 --yes
  unset M640_VIRTUAL_DEVICES M640_VIRTUAL_STATE
  plug keyboard && plug mouse
}

turn2_plugs() { unplug keyboard && unplug mouse && plug mousepad && plug keyboard24g; }
turn3_plugs() { unplug mousepad && unplug keyboard24g && plug mouse24g; }
cables_again() { unplug mouse24g && plug keyboard && plug mouse; }

check reference_on_the_virtual_bus reference
check gadget_keyboard_and_mouse gadget_start keyboard mouse
check interfaces_bound interfaces_bound keyboard mouse
check list_as_on_the_virtual_bus list_matches 1
check descriptors_as_in_sysfs descriptors_match keyboard mouse
check turn1_keyboard_and_mouse real_turn 1
check turn2_plugs turn2_plugs
check interfaces_bound_pad_receiver interfaces_bound mousepad keyboard24g
check list_pad_receiver list_matches 2
check descriptors_pad_receiver descriptors_match mousepad keyboard24g
check turn2_pad_and_keyboard_receiver real_turn 2
check program_links_pad_and_keyboard_receiver program_links "keyboard linked receiver" \
  "MousePad linked cable"

check turn3_plugs turn3_plugs
check interfaces_bound_mouse_receiver interfaces_bound mouse24g
check list_mouse_receiver list_matches 3
check descriptors_mouse_receiver descriptors_match mouse24g
check turn3_mouse_receiver real_turn 3
check program_links_mouse_receiver program_links "mouse linked receiver"
check cables_again cables_again
if [ -n "${M640_KERNEL_FIGURES:-}" ]; then check figures figures; fi
check device_link_on_real_nodes real_node_tests
check stalled_write_times_out stalled_write
check unplug_during_apply unplug_during_apply
check unplug_during_display unplug_during_display
check program_links_keyboard_and_mouse program_links "keyboard linked cable" \
  "mouse linked cable"
check window_on_real_nodes window_tests
check no_access_for_another_user no_access
check access_granted_links_without_restart access_granted
check cable_to_receiver cable_to_receiver
check gadget_cleans_up gadget_stop
