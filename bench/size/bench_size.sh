#!/usr/bin/env bash
# The size of Page Wisp's executable as make run builds it (the Windows
# tree) and as the 32-bit tree builds it, stripped of its symbols and debug
# information, beside the minimal window program that the start-up
# benchmark builds. Goal: at most 150 000 bytes for each build of the
# program.
set -euo pipefail
source_root="@PROJECT_SOURCE_DIR@"
source "$source_root/bench/wine_bench.sh"
goal_bytes=150000

bench_build_windows pagewisp pagewisp-minimal-window
bench_win32="$source_root/$bench_top/win32"
if [ ! -f "$bench_win32/CMakeCache.txt" ]; then
  (cd "$source_root" && PW_BUILD_DIR="$bench_top" scripts/configure.sh >/dev/null)
fi
cmake --build "$bench_win32" --target pagewisp pagewisp-minimal-window -j"$(nproc)" >/dev/null
stripped="$(mktemp -d)"
trap 'rm -rf "$stripped"' EXIT

# Prints the stripped size in bytes of an executable.
stripped_bytes() {  # executable strip-program
  local copy
  copy="$stripped/$(basename "$1")"
  "$2" -o "$copy" "$1"
  stat -c %s "$copy"
}

# One row: a build of the program held to the goal, beside its floor.
size_row() {  # label executable minimal-executable strip-program
  local bytes floor
  bytes="$(stripped_bytes "$2" "$4")"
  floor="$(stripped_bytes "$3" "$4")"
  printf '%-24s %12s %12s %12s\n' "$1" "$(stat -c %s "$2")" "$bytes" "$floor"
  python3 "$source_root/bench/verdict.py" "pagewisp.exe stripped, $1" - "$bytes" "<=" "$goal_bytes" bytes
}

printf '%-24s %12s %12s %12s\n' build built_bytes stripped minimal
size_row "x86_64" "$bench_win/pagewisp.exe" "$bench_win/pagewisp-minimal-window.exe" x86_64-w64-mingw32-strip
size_row "i686" "$bench_win32/pagewisp.exe" "$bench_win32/pagewisp-minimal-window.exe" i686-w64-mingw32-strip
