#!/usr/bin/env bash
# Runs a test program on its own virtual X display (Xvfb picks a free display
# number itself, so parallel tests never collide) inside its own session bus.
set -euo pipefail
tmp="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
mkfifo "$tmp/displayfd"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/displayfd" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 20 display <"$tmp/displayfd"
# Settings in memory: the file chooser's settings would otherwise start
# dconf-service on the session bus, and one started as the bus goes away can be
# left running with our output pipe open, so the test never ends.
export DISPLAY=":$display" HOME="$tmp" XDG_RUNTIME_DIR="$tmp" NO_AT_BRIDGE=1 GDK_BACKEND=x11 GSETTINGS_BACKEND=memory
exec_status=0
dbus-run-session -- "$@" || exec_status=$?
exit "$exec_status"
