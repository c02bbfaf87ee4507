#!/usr/bin/env bash
# Runs a command in a private mount namespace whose /etc/hosts maps the test
# names (relay.test, *.relay.test names used by the tests, wrong.test and an
# onion name) to 127.0.0.1, so that the program and any proxy started inside
# resolve them to loopback. A second hosts file without those names is left
# in $SORV_BARE_HOSTS for processes that must not be able to resolve them.
set -euo pipefail
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
{
  cat /etc/hosts
  echo "127.0.0.1 relay.test a.relay.test b.relay.test c.relay.test wrong.test"
  echo "127.0.0.1 sorvtestrelayabcdefghijklmnopqrstuvwxyz234567abcdefghijklm.onion"
} >"$tmp/hosts"
grep -v -e 'relay\.test' -e '\.onion' /etc/hosts >"$tmp/bare-hosts" || true
export SORV_BARE_HOSTS="$tmp/bare-hosts"
unshare -m sh -c 'mount --bind "$0" /etc/hosts && shift && exec "$@"' "$tmp/hosts" _ "$@"
