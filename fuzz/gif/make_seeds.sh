#!/bin/sh
# Writes the fuzzer's seed GIFs into corpus/ (they are kept in the
# repository; run again only to change them). Small on purpose: plain,
# interlaced, GIF87a, local colour tables, several images, transparency,
# comments, the looping application extension, 2 to 256 colours.
set -eu
cd "$(dirname "$0")"
mkdir -p corpus
cd corpus
im() { convert "$@"; }
im -size 8x8 xc:red -fill blue -draw "point 3,3" plain.gif
im -seed 1 -size 12x10 plasma:fractal +dither -colors 8 -interlace GIF interlaced.gif
im -seed 2 -size 9x7 plasma:fractal +dither -colors 5 GIF87:old.gif
im -seed 3 -size 16x16 xc:white +noise Random -colors 256 noise256.gif
im -seed 4 -size 24x3 xc:white +noise Random -monochrome mono.gif
im -seed 5 -size 20x20 plasma:fractal +dither -colors 16 -fill white -draw "circle 10,10 10,4" \
   -transparent white -comment "seed" transparent.gif
im -seed 6 -delay 10 -loop 0 \
   \( -size 10x8 plasma:fractal +dither -colors 4 \) \
   \( -size 6x5 gradient:red-blue +dither -colors 16 -repage +2+1 \) \
   \( -size 10x8 xc:white +noise Random -colors 32 \) \
   frames.gif
im -seed 7 -delay 5 -loop 2 -interlace GIF \
   \( -size 11x9 plasma:fractal +dither -colors 7 \) \
   \( -size 11x9 plasma:fractal +dither -colors 3 \) \
   frames_interlaced.gif
im -size 1x1 xc:black one.gif
im -size 40x2 gradient:black-white -colors 40 +dither wide.gif
# Damaged variants of some of these.
python3 ../make_damaged_seeds.py
