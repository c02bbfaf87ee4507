#!/usr/bin/env bash
# Runs a command in a private network and mount namespace: loopback only, so
# a test may serve the built-in relay names on 127.0.0.1:443, and an
# /etc/hosts that maps those names there. Every process the command starts
# (X server, session bus, driver, program) lives in the same namespaces.
# The names are those of relay_names.txt beside this script.
set -euo pipefail
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
{
  cat /etc/hosts
  while read -r name; do if [ -n "$name" ]; then echo "127.0.0.1 $name"; fi; done <"$(dirname "$0")/relay_names.txt"
} >"$tmp/hosts"
unshare -m -n sh -c 'ip link set lo up && mount --bind "$0" /etc/hosts && shift && exec "$@"' "$tmp/hosts" _ "$@"
