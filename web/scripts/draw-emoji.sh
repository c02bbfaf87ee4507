#!/bin/sh
# Draws the custom emoji of the built-in pack into web/emoji/ with ImageMagick
# (72 × 72 PNG, no time stamps, so the same drawing gives the same bytes and
# the same content address). Run it after changing a drawing and commit the
# files; the build derives each emoji's Blossom address from its file.
set -eu
cd "$(dirname "$0")/../emoji"
FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf

# draw <shortcode> <background> <ring> <text colour> <point size> <text> [extra draw primitives]
draw() {
  name=$1 bg=$2 ring=$3 fg=$4 size=$5 text=$6
  shift 6
  convert -size 72x72 xc:none \
    -fill "$bg" -stroke "$ring" -strokewidth 3 -draw "roundrectangle 3,3 68,68 14,14" \
    -stroke none "$@" \
    -font "$FONT" -fill "$fg" -pointsize "$size" -gravity center -annotate +0+0 "$text" \
    -strip -define png:exclude-chunks=date,time,tIME,tEXt,zTXt "PNG32:$name.png"
}

draw sv-banana        '#fff3b0' '#d4a900' '#6b4f00' 16 'BNNA' -fill '#f7d23e' -draw "ellipse 36,52 24,8 0,180"
draw sv-spam          '#f4c2c2' '#b03a48' '#7a1020' 18 'SPAM'
draw sv-100           '#ffffff' '#d62828' '#d62828' 28 '100' -fill '#d62828' -draw "rectangle 14,52 58,55"
draw sv-anarchy       '#111111' '#e63946' '#e63946' 40 'A' -fill none -stroke '#e63946' -strokewidth 3 -draw "circle 36,36 36,12" -stroke none
draw sv-cashu         '#fde68a' '#b45309' '#78350f' 15 'CASHU' -fill '#f59e0b' -draw "circle 36,20 36,12"
draw sv-wtf           '#ede9fe' '#6d28d9' '#4c1d95' 22 'WTF'
draw sv-homerdisappear '#86efac' '#166534' '#14532d' 14 'BYE' -fill '#facc15' -draw "circle 24,30 24,18"
draw sv-nice          '#dbeafe' '#1d4ed8' '#1e3a8a' 18 'NICE'
draw sv-elristas      '#fee2e2' '#991b1b' '#7f1d1d' 12 'RISTAS'
draw sv-beautiful     '#fce7f3' '#be185d' '#9d174d' 13 'BEAUT' -fill '#f472b6' -draw "circle 36,16 36,10"
draw sv-futurama-sus  '#e0f2fe' '#0369a1' '#0c4a6e' 22 'SUS' -fill '#0c4a6e' -draw "rectangle 16,18 56,22"
draw sv-myman         '#fef3c7' '#92400e' '#78350f' 13 'MY MAN'
draw sv-yeschad       '#e5e7eb' '#374151' '#111827' 20 'YES' -fill '#9ca3af' -draw "polygon 20,58 52,58 36,66"
draw sv-btcoaster     '#ffedd5' '#ea580c' '#9a3412' 20 'BTC' -stroke '#ea580c' -strokewidth 3 -fill none -draw "polyline 8,60 22,44 34,54 50,20 64,30" -stroke none
draw sv-cheers-ldc    '#fef9c3' '#a16207' '#713f12' 13 'CHEERS' -fill '#facc15' -draw "rectangle 22,44 32,62" -draw "rectangle 40,44 50,62"
draw sv-nostrich-run  '#f3e8ff' '#7e22ce' '#581c87' 14 'RUN' -fill '#a855f7' -draw "circle 36,18 36,10" -draw "line 30,56 22,66" -draw "line 42,56 50,66"
draw sv-nodyes        '#dcfce7' '#15803d' '#14532d' 16 'NOD' -fill '#15803d' -draw "polygon 26,52 36,62 46,52"
draw sv-yes           '#bbf7d0' '#15803d' '#14532d' 22 'YES'
draw sv-excited       '#fef08a' '#ca8a04' '#713f12' 28 '!!'
draw sv-typingcat     '#e2e8f0' '#475569' '#1e293b' 13 'TYPING' -fill '#475569' -draw "polygon 16,20 22,8 28,20" -draw "polygon 44,20 50,8 56,20"
draw sv-tapshead      '#fae8ff' '#a21caf' '#701a75' 13 'SMART' -fill '#e879f9' -draw "circle 36,20 36,12"
draw sv-freedom       '#dbeafe' '#b91c1c' '#1e3a8a' 13 'FREEDOM' -fill '#b91c1c' -draw "rectangle 10,14 62,18" -draw "rectangle 10,54 62,58"
draw sv-pepedance     '#bbf7d0' '#166534' '#14532d' 14 'DANCE' -fill '#4ade80' -draw "circle 36,20 36,11"
draw sv-peepoLeave    '#d9f99d' '#4d7c0f' '#365314' 14 'LEAVE' -fill '#4d7c0f' -draw "polygon 50,50 62,56 50,62"
draw sv-catrave       '#1e1b4b' '#f472b6' '#fbcfe8' 15 'RAVE' -fill '#22d3ee' -draw "polygon 16,22 22,8 28,22" -draw "polygon 44,22 50,8 56,22"
