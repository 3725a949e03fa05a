# The kernel test's check library, sourced before checks.sh.
#
#   check NAME COMMAND [ARG...]
#     Runs COMMAND (a function of checks.sh or any program) in a shell of its
#     own (lib.sh and checks.sh sourced afresh, so a check sees no variable
#     another one set: state between checks goes through files in
#     $M640_WORK), standard output and errors together, and prints exactly
#     one line:
#       kernel-check NAME: ok
#       kernel-check NAME: FAIL
#     after a FAIL come the command's output and the kernel's last messages,
#     indented by four spaces (the host shows them). A command still running
#     after M640_CHECK_TIMEOUT seconds (120) is killed and fails.
#     NAME is one word ([A-Za-z0-9_.-]); M640_KERNEL_CHECKS on the host (a
#     grep -E pattern) runs only the checks whose names match it.
#
#   wait_for SECONDS COMMAND [ARG...]
#     Runs COMMAND every tenth of a second until it succeeds; fails after
#     SECONDS. For what the kernel does in its own time (a device bound, a
#     node made), never to assert how fast it is.
#
# The environment (set by /init): PATH has /opt/m640/bin first, where the
# build's bin/ folder is laid out as the build makes it ($M640_BIN: the
# programs with DefaultData, Font, SDK, skin... beside them); $M640_GUEST is
# this folder; $M640_WORK a scratch folder in tmpfs; QT_QPA_PLATFORM is
# offscreen. Users: root, and tester (uid and gid 1000, home /home/tester).
# busybox provides the shell and the tools (su, chown, timeout...).

M640_CHECK_TIMEOUT=${M640_CHECK_TIMEOUT:-120}

check() {
  # Inside a check's own shell (below) checks.sh is sourced for its
  # functions only.
  [ -n "${M640_IN_CHECK:-}" ] && return 0
  _name=$1
  shift
  if [ -n "${M640_KERNEL_CHECKS:-}" ] && ! echo "$_name" | grep -qE "$M640_KERNEL_CHECKS"; then
    return 0
  fi
  _out=$M640_WORK/check.$_name.out
  # A session of its own, so that a timeout kills whatever the check started.
  M640_IN_CHECK=1 setsid sh -c '. "$M640_GUEST/lib.sh"; . "$M640_GUEST/checks.sh"; "$@"' \
    sh "$@" >"$_out" 2>&1 </dev/null &
  _pid=$!
  ( sleep "$M640_CHECK_TIMEOUT"
    echo "timed out after $M640_CHECK_TIMEOUT s: killed" >>"$_out"
    kill -s KILL "-$_pid" ) 2>/dev/null &
  _watch=$!
  wait "$_pid"
  _rc=$?
  kill "$_watch" 2>/dev/null
  wait "$_watch" 2>/dev/null
  if [ "$_rc" = 0 ]; then
    echo "kernel-check $_name: ok"
  else
    echo "kernel-check $_name: FAIL"
    echo "exit status $_rc" >>"$_out"
    sed 's/^/    /' "$_out"
    echo "    -- dmesg | tail:"
    dmesg | tail -n 20 | sed 's/^/    /'
  fi
  return 0
}

wait_for() {
  _n=$(($1 * 10))
  shift
  while [ "$_n" -gt 0 ]; do
    "$@" && return 0
    sleep 0.1
    _n=$((_n - 1))
  done
  "$@"
}
