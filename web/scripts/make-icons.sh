#!/usr/bin/env bash
# Draws the site's icons and wordmark pictures into public/ and the 32 x 32
# window icon (raw RGBA) into src/context/. The outputs are committed; run
# this again only to change the pictures. Needs ImageMagick.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
pub="$here/public"
ctx="$here/../src/context"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

brown='#8b5a2b'
dark='#5c3a1a'
pin='#c0392b'

# The application icon: a brown initial with a red pin, on a transparent ground.
convert -size 512x512 xc:none \
  -font DejaVu-Serif-Bold -pointsize 440 -fill "$brown" -stroke "$dark" -strokewidth 10 \
  -gravity center -annotate +0+20 'S' \
  -stroke "$dark" -strokewidth 8 -draw 'line 392,96 352,176' \
  -stroke none -fill "$pin" -draw 'circle 400,84 400,40' \
  -fill '#e8705f' -draw 'circle 388,70 388,58' \
  "$tmp/icon.png"

small() { convert "$tmp/icon.png" -resize "$1" -strip -colors 64 "PNG32:$2"; }
small 128x128 "$pub/Sorvalines-favicon.png"
small 192x192 "$pub/Sorvalines-icon-192.png"
small 512x512 "$pub/Sorvalines-icon-512.png"

# Maskable: the picture inside the safe zone on a full cream square.
convert -size 512x512 xc:'#fbf7f2' \( "$tmp/icon.png" -resize 360x360 \) -gravity center -composite \
  -strip -colors 64 "PNG32:$pub/Sorvalines-maskable-512.png"

# Wordmark 938 x 234 and the logo with the mascot 1280 x 275.
convert -size 938x234 xc:none \( "$tmp/icon.png" -resize 200x200 \) -gravity west -geometry +10+0 -composite \
  -font DejaVu-Serif-Bold -pointsize 118 -fill "$brown" -gravity west -annotate +215+0 'orvalines' \
  -strip -colors 64 "PNG32:$pub/Sorvalines-Wordmark.png"
convert -size 1280x275 xc:none \
  -fill "$brown" -stroke "$dark" -strokewidth 6 -draw 'ellipse 140,150 100,90 0,360' \
  -fill '#fbf7f2' -stroke none -draw 'circle 110,130 110,112' -draw 'circle 172,130 172,112' \
  -fill "$dark" -draw 'circle 114,132 114,124' -draw 'circle 176,132 176,124' \
  \( "$tmp/icon.png" -resize 230x230 \) -gravity west -geometry +280+0 -composite \
  -font DejaVu-Serif-Bold -pointsize 128 -fill "$brown" -gravity west -annotate +500+0 'orvalines' \
  -strip -colors 64 "PNG32:$pub/Sorvalines-Logo-Blimo.png"

# The window icon: 32 x 32, RGBA, rows top to bottom, no header.
convert "$tmp/icon.png" -resize 32x32 -depth 8 "rgba:$ctx/icon-32.rgba"
