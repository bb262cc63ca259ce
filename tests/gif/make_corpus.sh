#!/bin/sh
# Writes the GIF corpus for the comparison test into the folder given as the
# only argument: single images from 1x1 to 1500x1500 with 2 to 256 colours,
# smooth, noisy and flat content, plain and interlaced, GIF87a and GIF89a,
# and multi-image files with local colour tables, offsets, transparency,
# comments and the looping application extension. Seeds are fixed, so the
# same ImageMagick makes the same files.
set -eu
out="$1"
mkdir -p "$out"
cd "$out"
im() { convert "$@"; }

# Single images: size, source, colours, name.
single() {
  size=$1 source=$2 colours=$3 name=$4
  shift 4
  im -seed 7 -size "$size" "$source" +dither -colors "$colours" "$@" "$name.gif"
}
single 1x1 xc:red 2 s1x1
single 1x1 xc:blue 2 s1x1i -interlace GIF
single 2x3 plasma:fractal 4 s2x3
single 3x2 plasma:fractal 5 s3x2i -interlace GIF
single 7x5 plasma:fractal 8 s7x5
single 5x10 plasma:fractal 16 s5x10i -interlace GIF
single 16x16 plasma:fractal 3 s16
single 17x9 xc:gray50 2 s17flat
single 32x32 plasma:fractal 17 s32
single 33x17 plasma:fractal 32 s33i -interlace GIF
single 64x64 pattern:checkerboard 2 s64check
single 100x75 gradient:red-blue 64 s100grad
single 100x75 plasma:fractal 128 s100i -interlace GIF
single 128x96 xc:white 256 s128noise +noise Random -colors 256
single 256x256 plasma:fractal 200 s256
single 255x257 plasma:fractal 256 s255i -interlace GIF
single 640x480 plasma:fractal 256 s640
single 641x479 xc:black 256 s641noisei +noise Random -colors 256 -interlace GIF
single 1023x769 gradient:yellow-navy 256 s1023grad
single 1500x1500 plasma:fractal 256 s1500
single 1500x1500 plasma:fractal 64 s1500i -interlace GIF
single 1500x1500 xc:white 256 s1500noise +noise Random -colors 256
single 1500x7 xc:white 2 s1500x7noise +noise Random -monochrome
single 1x1500 plasma:fractal 9 s1x1500i -interlace GIF
im -seed 7 logo: +dither -colors 200 -comment "a comment extension" logo_comment.gif
im -seed 7 rose: -colors 30 GIF87:rose87.gif
im -seed 7 -size 200x150 plasma:fractal +dither -colors 16 -fill white -draw "circle 100,75 100,40" \
   -transparent white trans.gif

# Multi-image files. Different palettes per frame give local colour tables;
# -loop writes the looping application extension.
im -seed 11 -delay 10 -loop 0 \
   \( -size 120x90 plasma:fractal +dither -colors 16 \) \
   \( -size 120x90 gradient:green-black +dither -colors 64 \) \
   \( -size 120x90 xc:white +noise Random -colors 256 \) \
   multi3.gif
im -seed 12 -delay 5 -loop 3 -comment "frames of different sizes" \
   \( -size 300x200 plasma:fractal +dither -colors 256 \) \
   \( -size 50x40 plasma:fractal +dither -colors 4 -repage +30+20 \) \
   \( -size 1x1 xc:red -colors 2 -repage +299+199 \) \
   \( -size 77x33 plasma:fractal +dither -colors 100 -repage +10+10 \) \
   multi_offsets.gif
im -seed 13 -delay 10 -loop 0 -interlace GIF \
   \( -size 97x61 plasma:fractal +dither -colors 32 \) \
   \( -size 97x61 plasma:fractal +dither -colors 7 \) \
   multi_interlaced.gif
im -seed 14 -dispose Background -delay 10 -loop 0 \
   \( -size 60x60 xc:none -fill red -draw "circle 30,30 30,10" \) \
   \( -size 60x60 xc:none -fill blue -draw "rectangle 10,10 50,50" \) \
   \( -size 60x60 xc:none -fill green -draw "polygon 30,5 55,55 5,55" \) \
   multi_transparent.gif
im -seed 15 -delay 10 -loop 0 \
   \( -size 400x300 plasma:fractal +dither -colors 256 \) \
   \( -size 400x300 xc:white +noise Random -colors 256 \) \
   \( -size 400x300 plasma:fractal +dither -colors 2 \) \
   +map multi_shared_map.gif
touch corpus.stamp
