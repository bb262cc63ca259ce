#!/bin/sh
# Writes the benchmark's GIF images into the folder given as the only
# argument, in three classes named by prefix: icons_ (many small images),
# large_ (big pictures of the kinds GIFs usually hold: dithered photographs,
# flat drawings, smooth gradients) and noise_ (random pixels, the worst case
# for LZW). Seeds are fixed so every run measures the same bytes.
set -eu
out="$1"
mkdir -p "$out"
cd "$out"
im() { convert "$@"; }

n=0
for size in 16x16 24x24 32x32 48x48 64x64; do
  for colours in 4 16 256; do
    for source in plasma:fractal logo: rose: netscape: granite:; do
      n=$((n + 1))
      im -seed $n "$source" -resize "$size!" -colors "$colours" "icons_$(printf %03d $n).gif"
    done
  done
done

im -seed 1 rose: -resize 1920x1260! -colors 256 large_rose_dithered.gif
im -seed 2 logo: -resize 2000x1500! +dither -colors 64 large_logo_flat.gif
im -seed 3 -size 1600x1200 plasma:fractal -colors 256 large_plasma_dithered.gif
im -seed 4 -size 1600x1200 plasma:fractal +dither -colors 256 large_plasma.gif
im -seed 5 netscape: -resize 1800x1200! -colors 256 large_netscape.gif
im -seed 6 -size 1200x1200 gradient:navy-orange -colors 128 large_gradient.gif

im -seed 7 -size 1000x1000 xc:white +noise Random -colors 256 noise_colour.gif
im -seed 8 -size 1000x1000 xc:white +noise Random -colors 16 noise_16.gif
im -seed 9 -size 1000x1000 xc:white +noise Random -monochrome noise_mono.gif
touch images.stamp
