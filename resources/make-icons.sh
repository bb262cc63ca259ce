#!/usr/bin/env bash
# Redraws the two icons (32 x 32 and 16 x 16 in each file) with ImageMagick.
# The .ico files are committed; run this only to change them.
set -euo pipefail
cd "$(dirname "$0")"
convert -size 32x32 xc:none -fill '#2a5db0' -draw 'roundrectangle 3,3 28,28 5,5' \
  -fill white -draw 'polygon 9,7 20,7 24,11 24,25 9,25' \
  -fill '#2a5db0' -draw 'polygon 20,7 20,11 24,11' \
  -stroke '#f0a020' -strokewidth 2 -fill none -draw 'bezier 11,21 14,12 18,22 22,13' \
  \( +clone -resize 16x16 \) pagewisp.ico
convert -size 32x32 xc:none -fill white -stroke '#404040' -strokewidth 1 \
  -draw 'polygon 6,2 20,2 26,8 26,29 6,29' -fill '#d0d0d0' -draw 'polygon 20,2 20,8 26,8' \
  -stroke '#5080c0' -draw 'line 10,13 22,13' -draw 'line 10,17 22,17' -draw 'line 10,21 18,21' \
  \( +clone -resize 16x16 \) document.ico
