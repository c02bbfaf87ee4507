#!/bin/sh
# Runs a command on a private session bus with a gnome-keyring Secret Service
# whose login keyring is unlocked without a prompt, in a throw-away HOME.
#   with_keyring.sh CMD ARGS...        a bus with an unlocked Secret Service
#   with_keyring.sh --none CMD ARGS... a bus on which no Secret Service exists
#                                      (and none can be started by activation)
set -eu
mode=keyring
if [ "${1:-}" = "--none" ]; then mode=none; shift; fi
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT INT TERM
mkdir -m 700 -p "$T/run" "$T/.local/share" "$T/.config" "$T/.cache"
export T mode

inner='
  export HOME="$T" XDG_DATA_HOME="$T/.local/share" XDG_CONFIG_HOME="$T/.config" \
         XDG_CACHE_HOME="$T/.cache" XDG_RUNTIME_DIR="$T/run" NO_AT_BRIDGE=1
  if [ "$mode" = keyring ]; then
    eval "$(printf %s pw | env -u DISPLAY gnome-keyring-daemon --unlock --components=secrets)"
    # The daemon claims its bus name after it has answered; a call made before
    # that would make the bus activate a second, locked daemon. Wait for it.
    i=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
          grep -q "boolean true"; do
      i=$((i + 1))
      if [ "$i" -ge 200 ]; then echo "with_keyring: the Secret Service did not appear" >&2; exit 1; fi
      sleep 0.05
    done
  fi
  "$@"
'
# The bus (and whatever it activates, such as the keyring's password prompter)
# gets no display, so nothing can wait for a user; the command gets it back.
export SORV_TEST_DISPLAY="${DISPLAY:-}"
inner='
  if [ -n "$SORV_TEST_DISPLAY" ]; then export DISPLAY="$SORV_TEST_DISPLAY"; fi
  unset SORV_TEST_DISPLAY
'"$inner"
unset DISPLAY WAYLAND_DISPLAY
status=0
if [ "$mode" = none ]; then
  # The session configuration without the service directories: nothing can be
  # activated on this bus.
  sed 's#<standard_session_servicedirs */>##' /usr/share/dbus-1/session.conf > "$T/session.conf"
  dbus-run-session --config-file="$T/session.conf" -- sh -c "$inner" sh "$@" || status=$?
else
  dbus-run-session -- sh -c "$inner" sh "$@" || status=$?
fi
exit $status
