#!/usr/bin/env bash
# Draws the packaged application icons in icons/ from the page's icon artwork
# (web/public/Sorvalines-icon-512.png). The outputs are committed; run this
# again only when the artwork changes. Needs ImageMagick, icoutils (icotool)
# and icnsutils (png2icns).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
src="$here/web/public/Sorvalines-icon-512.png"
out="$here/icons"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"

png() { convert "$src" -resize "$1x$1" -strip "PNG32:$2"; }

png 32 "$out/32x32.png"
png 128 "$out/128x128.png"
png 256 "$out/128x128@2x.png"

# Windows icon: the usual sizes, 256 stored as PNG.
for s in 16 24 32 48 64 128 256; do png "$s" "$tmp/$s.png"; done
icotool -c -o "$out/icon.ico" "$tmp"/{16,24,32,48,64,128}.png -r "$tmp/256.png"

# macOS icon: the sizes png2icns knows up to 512.
cp "$src" "$tmp/512.png"
png2icns "$out/icon.icns" "$tmp"/{16,32,48,128,256,512}.png >/dev/null
