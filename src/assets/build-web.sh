#!/usr/bin/env sh
# Builds the web client into the given output directory (a directory of the
# build tree, so that several build trees never write the same files).
#   build-web.sh <web dir> <output dir>
set -eu
web="$1"
out="$2"
cd "$web"
if [ ! -d node_modules ]; then
  npm ci --no-audit --no-fund
fi
npm run --silent build -- --outDir "$out" --emptyOutDir --logLevel warn
