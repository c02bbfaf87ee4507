#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the check that every exported
# function of the web client has a caller, the layers of the web client (no circles, no import up
# a floor), web unit tests, the built site in Chromium, libFuzzer
# targets for a bounded time, then the native and end-to-end suites under CTest.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"
if [ -f web/package.json ]; then (cd web && node scripts/dead-exports.mjs && node scripts/layers.mjs && npm test && npm run test:browser); fi
"$here/scripts/fuzz.sh"
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 900
