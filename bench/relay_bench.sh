#!/usr/bin/env bash
# Benchmark of relay_subscribe against local relays, beside nostr-tools'
# SimplePool; prints the figures and their ratios. Needs a build with
# relay_tool and relay_verify_bench (SORV_BENCH on), e.g.
#   cmake -S . -B build -G Ninja && cmake --build build --target relay_tool relay_verify_bench
#   bench/relay_bench.sh --build build --relays 10
# With the native replaying relay (build relay_replay too), so that the relays
# are no longer the bound and the ratio to the verification limit shows:
#   bench/relay_bench.sh --build build --relays 10 --replay 1
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exec "$here/tests/relay/run_isolated.sh" node "$here/bench/relay_bench.mjs" "$@"
