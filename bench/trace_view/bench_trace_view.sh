#!/usr/bin/env bash
# The trace window's cost under Wine: a load of a 1 MB HTML page (about
# 59 000 trace outputs) in a fresh frame, from a local file (File > Open...)
# and from a local HTTP server (Open URL...), with the debug trace window
# open beside the same load without it; best of 11 alternating rounds
# (TRACE_BENCH_ROUNDS), run pinned to the idlest CPU with the Wine server
# (stable figures) and unpinned. Goal: with <= 1.2 x without.
set -euo pipefail
source_root="@PROJECT_SOURCE_DIR@"
source "$source_root/bench/wine_bench.sh"
rounds="${TRACE_BENCH_ROUNDS:-11}"

bench_build_windows pagewisp-trace-bench
bench="$bench_win/pagewisp-trace-bench.exe"

page="$(pwd)/page.html"
python3 "$source_root/bench/site.py" page "$page"
windows_page="Z:${page//\//\\}"
bench_serve_folder "$(dirname "$page")"
page_url="http://127.0.0.1:$bench_port/page.html"

run() {
  # The program's trace goes to standard output, into a pipe that discards
  # it; the figures come on standard error. Not /dev/null: the C library
  # takes a character device for a terminal and then writes each character
  # of a printf line with a call of its own (under Wine a server request
  # each), which would make the load several times slower than into a pipe.
  local location="$1"
  shift
  "$@" wine "$bench" "$location" "$rounds" 2>&1 > >(cat >/dev/null) | tr -d '\r' | grep '^without-trace-ms='
}
cpu="${TRACE_BENCH_CPU:-$(bench_idlest_cpu)}"
printf '%-16s %s\n' load figures
bench_wine_server "$cpu"
printf '%-16s %s\n' "file pinned" "$(run "$windows_page" taskset -c "$cpu")"
printf '%-16s %s\n' "http pinned" "$(run "$page_url" taskset -c "$cpu")"
bench_wine_server ""
printf '%-16s %s\n' "file unpinned" "$(run "$windows_page")"
printf '%-16s %s\n' "http unpinned" "$(run "$page_url")"
bench_wine_server_stop
