# The kernel test's checks, run in order by /init after lib.sh (see there for
# check, wait_for and the environment). Each check is a function here, or a
# program, named in a `check` line at the end of this file.

# --- The kernel side: the modules, the controllers, a gadget made by hand.

modules_loaded() {
  ok=0
  for m in configfs dummy_hcd libcomposite usb_f_hid hid usbhid hid_generic; do
    [ -d "/sys/module/$m" ] || { echo "module $m is not loaded"; ok=1; }
  done
  grep -q ' /sys/kernel/config configfs ' /proc/mounts || { echo "configfs is not mounted"; ok=1; }
  [ "$M640_MODULES_LOADED" = 1 ] || { echo "/init could not load every module"; ok=1; }
  return $ok
}

three_controllers() {
  ls /sys/class/udc
  [ "$(ls /sys/class/udc | grep -c '^dummy_udc\.[0-9]*$')" = 3 ]
}

# One hid function with a vendor report descriptor: 8-byte input and output
# reports, no report ids.
HAND_GADGET=/sys/kernel/config/usb_gadget/m640hand
HAND_VID=1d6b
HAND_PID=0104

hand_hidraw() {  # prints the hidraw node of the hand-made gadget
  for d in /sys/class/hidraw/hidraw*; do
    [ -e "$d/device/uevent" ] || continue
    if grep -qi "^HID_ID=0003:0000$HAND_VID:0000$HAND_PID\$" "$d/device/uevent"; then
      echo "/dev/${d##*/}"
      return 0
    fi
  done
  return 1
}

hand_gadget_binds() {
  set -e
  g=$HAND_GADGET
  mkdir "$g"
  echo "0x$HAND_VID" >"$g/idVendor"
  echo "0x$HAND_PID" >"$g/idProduct"
  echo 0x0200 >"$g/bcdUSB"
  mkdir "$g/strings/0x409"
  echo m640 >"$g/strings/0x409/manufacturer"
  echo "kernel test gadget" >"$g/strings/0x409/product"
  echo 0001 >"$g/strings/0x409/serialnumber"
  mkdir "$g/functions/hid.usb0"
  echo 0 >"$g/functions/hid.usb0/protocol"
  echo 0 >"$g/functions/hid.usb0/subclass"
  echo 8 >"$g/functions/hid.usb0/report_length"
  # Usage page 0xff00, usage 1, application collection: logical 0..255,
  # 8 bits x 8, one input and one output report.
  printf '\006\000\377\011\001\241\001\025\000\046\377\000\165\010\225\010\011\001\201\002\011\001\221\002\300' \
    >"$g/functions/hid.usb0/report_desc"
  mkdir "$g/configs/c.1"
  echo 100 >"$g/configs/c.1/MaxPower"
  mkdir "$g/configs/c.1/strings/0x409"
  echo "hid" >"$g/configs/c.1/strings/0x409/configuration"
  ln -s "$g/functions/hid.usb0" "$g/configs/c.1/"
  echo dummy_udc.0 >"$g/UDC"
  set +e
  [ "$(cat "$g/UDC")" = dummy_udc.0 ] || { echo "UDC reads '$(cat "$g/UDC")'"; return 1; }
  wait_for 20 hand_hidraw >/dev/null || { echo "no hidraw node with HID_ID 0003:0000$HAND_VID:0000$HAND_PID"; ls -l /sys/class/hidraw; return 1; }
  node=$(hand_hidraw)
  echo "host side: $node"
  [ -c "$node" ] || { echo "$node is not a character device"; return 1; }
  wait_for 5 test -c /dev/hidg0 || { echo "no /dev/hidg0"; return 1; }
  # The host side is bound by usbhid, on a USB interface of the dummy host.
  drv=$(readlink "/sys/class/hidraw/${node##*/}/device/driver")
  echo "driver: $drv"
  case "$drv" in *hid-generic) ;; *) echo "not bound by hid-generic"; return 1 ;; esac
  readlink -f "/sys/class/hidraw/${node##*/}/device" | grep -q '/dummy_hcd\.0/usb[0-9]*/' ||
    { echo "not under dummy_hcd.0: $(readlink -f "/sys/class/hidraw/${node##*/}/device")"; return 1; }
}

# One report each way: the gadget's input report read on hidraw, the host's
# output report read on /dev/hidg0. Each reader has its node open before the
# other side writes, so no report goes to nobody.
has_open() {  # pid node
  ls -l "/proc/$1/fd" 2>/dev/null | grep -q " -> $2\$"
}
one_report() {  # reader-node writer-node 8-bytes
  rm -f "$M640_WORK/report"
  dd if="$1" of="$M640_WORK/report" bs=8 count=1 2>/dev/null &
  reader=$!
  wait_for 10 has_open "$reader" "$1" || { echo "dd did not open $1"; kill "$reader"; return 1; }
  printf '%s' "$3" >"$2" || { echo "write to $2 failed"; kill "$reader"; return 1; }
  wait "$reader"
  got=$(cat "$M640_WORK/report")
  echo "$2 -> $1: '$got'"
  [ "$got" = "$3" ]
}
hand_gadget_reports() {
  node=$(hand_hidraw) || { echo "no hidraw node"; return 1; }
  one_report "$node" /dev/hidg0 gadget-1 && one_report /dev/hidg0 "$node" host---2
}

hand_gone() {
  ! hand_hidraw >/dev/null
}

# Unbound and taken apart in the reverse order of its making: the host's
# node goes, the controller is free again.
hand_gadget_removed() {
  g=$HAND_GADGET
  [ -d "$g" ] || { echo "no gadget to remove"; return 1; }
  set -e
  echo "" >"$g/UDC"
  rm "$g/configs/c.1/hid.usb0"
  rmdir "$g/configs/c.1/strings/0x409"
  rmdir "$g/configs/c.1"
  rmdir "$g/functions/hid.usb0"
  rmdir "$g/strings/0x409"
  rmdir "$g"
  set +e
  wait_for 20 hand_gone || { echo "the hidraw node stayed: $(hand_hidraw)"; return 1; }
  [ ! -e /dev/hidg0 ] || { echo "/dev/hidg0 stayed"; return 1; }
  [ ! -e "$g" ] || { echo "$g stayed"; return 1; }
}

# --- The image: our programs start, with every library they load, and the
# second user exists.

programs_run() {
  ok=0
  m640ctl --help >/dev/null || { echo "m640ctl --help failed"; ok=1; }
  m640_devlink_tests --gtest_list_tests >/dev/null || { echo "m640_devlink_tests cannot list its tests"; ok=1; }
  if [ -x "$M640_BIN/m640-usb-gadget" ]; then
    m640-usb-gadget --help >/dev/null 2>&1 || [ $? -lt 126 ] ||
      { echo "m640-usb-gadget does not start"; ok=1; }
  fi
  return $ok
}

program_starts_offscreen() {
  log=$M640_WORK/program.log
  M640_DEBUG=1 m640-arc-one >"$log" 2>&1 &
  app=$!
  wait_for 60 grep -q InitWindow "$log"
  started=$?
  kill "$app" 2>/dev/null
  wait "$app" 2>/dev/null
  [ "$started" = 0 ] || { echo "the program did not reach its window:"; tail -n 30 "$log"; return 1; }
}

tester_user() {
  [ "$(su -s /bin/sh tester -c 'id -u; id -g; echo $HOME' | tr '\n' ' ')" = "1000 1000 /home/tester " ]
}

check modules_loaded modules_loaded
check three_controllers three_controllers
check hand_gadget_binds hand_gadget_binds
check hand_gadget_reports hand_gadget_reports
check hand_gadget_removed hand_gadget_removed
check programs_run programs_run
if [ -x "$M640_BIN/m640-arc-one" ]; then check program_starts_offscreen program_starts_offscreen; fi
check tester_user tester_user

# The devices through the real kernel (their functions and checks).
. "$M640_GUEST/devices.sh"
