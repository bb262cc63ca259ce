#!/bin/sh
# Checks gif-dump's lines: the format, the same output for any piece size,
# the row order, a known hash, and an image too large for a raster.
set -eu
dump="$1"
corpus="$2"
work="${TMPDIR:-/tmp}/gif-dump-test.$$"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

whole=$("$dump" --rows "$corpus/interlaced.gif")
pieces=$("$dump" --rows --chunk 3 "$corpus/interlaced.gif")
[ "$whole" = "$pieces" ] || fail "pieces of 3 differ from the whole file"
echo "$whole" | head -n 1 | grep -Eq '^image 0 width=12 height=10 interlaced=1 local=0 rows=10 pixels=120 fnv=[0-9a-f]{8}$' \
  || fail "image line: $whole"
[ "$(echo "$whole" | sed -n 2p)" = "rows 0 8 4 2 6 1 3 5 7 9" ] || fail "row line: $whole"

# A single pixel of index 0: FNV-1a of one zero byte.
[ "$("$dump" --chunk 1 "$corpus/one.gif")" = "image 0 width=1 height=1 interlaced=0 local=0 rows=1 pixels=1 fnv=050c5d1f" ] \
  || fail "one.gif"

# Two images, the second with a local table.
frames=$("$dump" "$corpus/frames.gif")
[ "$(echo "$frames" | wc -l)" -eq 3 ] || fail "frames.gif: $frames"
echo "$frames" | sed -n 2p | grep -q '^image 1 width=6 height=5 interlaced=0 local=1 ' || fail "frames.gif: $frames"

# 65535 x 65535, one pixel of data, then cut short: no raster, and the
# image is printed when the decoder is finished.
printf 'GIF89a\377\377\377\377\000\000\000,\000\000\000\000\377\377\377\377\000\002\002\104\001\000;' > "$work/huge.gif"
[ "$("$dump" "$work/huge.gif")" = "image 0 width=65535 height=65535 interlaced=0 local=0 rows=0 pixels=1 fnv=skipped" ] \
  || fail "huge.gif: $("$dump" "$work/huge.gif")"
head -c 25 "$work/huge.gif" > "$work/cut.gif"
[ "$("$dump" "$work/cut.gif")" = "image 0 width=65535 height=65535 interlaced=0 local=0 rows=0 pixels=0 fnv=skipped" ] \
  || fail "cut.gif: $("$dump" "$work/cut.gif")"
echo "gif-dump output ok"
