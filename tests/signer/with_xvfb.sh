#!/bin/sh
# Runs a command with DISPLAY set to a private Xvfb server (1280x800x24, no key repeat),
# whose display number the server picks itself, and stops the server after.
set -eu
T=$(mktemp -d)
# Key repeat off: on a loaded machine xdotool's press and release of one key
# can lie far enough apart for the server to repeat the key.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -r 3>"$T/display" 2>"$T/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$T"' EXIT INT TERM
i=0
while [ ! -s "$T/display" ]; do
  i=$((i + 1))
  if [ $i -gt 200 ] || ! kill -0 "$xvfb" 2>/dev/null; then
    cat "$T/xvfb.log" >&2
    echo "with_xvfb.sh: Xvfb did not start" >&2
    exit 1
  fi
  sleep 0.05
done
DISPLAY=":$(head -n1 "$T/display")"
export DISPLAY NO_AT_BRIDGE=1
status=0
"$@" || status=$?
exit $status
