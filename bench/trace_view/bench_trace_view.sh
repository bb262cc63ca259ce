#!/usr/bin/env bash
# The trace window's cost under Wine: a load of a 1 MB HTML page (about
# 59 000 trace outputs) in a fresh frame, from a local file (File > Open...)
# and from a local HTTP server (Open URL...), with the debug trace window
# open beside the same load without it; best of 11 alternating rounds
# (TRACE_BENCH_ROUNDS), run pinned to one CPU with the Wine server (stable
# figures) and unpinned. Goal: with <= 1.2 x without.
set -euo pipefail
source_root="@PROJECT_SOURCE_DIR@"
top="${PW_BUILD_DIR:-build}"
win="$source_root/$top/win"
rounds="${TRACE_BENCH_ROUNDS:-11}"

if [ ! -f "$win/CMakeCache.txt" ]; then
  (cd "$source_root" && PW_BUILD_DIR="$top" scripts/configure.sh >/dev/null)
fi
cmake --build "$win" --target pagewisp-trace-bench -j"$(nproc)" >/dev/null
bench="$win/pagewisp-trace-bench.exe"

page="$(pwd)/page.html"
python3 "$source_root/bench/site.py" page "$page"
windows_page="Z:${page//\//\\}"

port_file="$(mktemp)"
python3 "$source_root/bench/site.py" serve "$(dirname "$page")" "$port_file" &
server=$!
trap 'kill $server 2>/dev/null; rm -f "$port_file"' EXIT
for _ in $(seq 50); do [ -s "$port_file" ] && break; sleep 0.1; done
page_url="http://127.0.0.1:$(cat "$port_file")/page.html"

source "$source_root/scripts/wine-env.sh"
pw_wine_prefix
run() {
  # The program's trace goes to standard output; the figures come on
  # standard error.
  local location="$1"
  shift
  "$@" wine "$bench" "$location" "$rounds" 2>&1 >/dev/null | tr -d '\r' | grep '^without-trace-ms='
}
# A persistent server (pinned or not), with Wine's background services
# brought up first with their output detached: started by the measured run
# they would keep its output pipe open.
start_server() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  "$@" wineserver -p
  "$@" wine cmd /c exit </dev/null >/dev/null 2>&1
}
cpu=$(( $(nproc) - 1 ))
printf '%-16s %s\n' load figures
start_server taskset -c "$cpu"
printf '%-16s %s\n' "file pinned" "$(run "$windows_page" taskset -c "$cpu")"
printf '%-16s %s\n' "http pinned" "$(run "$page_url" taskset -c "$cpu")"
start_server
printf '%-16s %s\n' "file unpinned" "$(run "$windows_page")"
printf '%-16s %s\n' "http unpinned" "$(run "$page_url")"
wineserver -k 2>/dev/null || true
