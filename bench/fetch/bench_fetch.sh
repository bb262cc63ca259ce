#!/usr/bin/env bash
# Load times under Wine of pagewisp-fetch (timed inside the program, from
# doc_start_load to the end of the load) beside the floor program
# pagewisp-fetch-floor (the same reads and trace lines with as few Wine
# server round trips as the protocol allows, no document) and curl, for the
# same URLs. Each figure is the median of several runs, first with the Wine
# server and the program pinned to one CPU (stable figures), then unpinned.
# The floor and the program run in turns, one run of each per round, so
# that a change in the machine's load during the benchmark reaches both
# figures alike.
# Goals: the 10 MB text/plain body within 1.5 x the floor; the 1 MB HTML page
# within 1.5 x (floor + the native HTML document path's time for 1 MB, as
# bench_html reports it).
set -euo pipefail
source_root="@PROJECT_SOURCE_DIR@"
source "$source_root/bench/wine_bench.sh"
runs="${FETCH_BENCH_RUNS:-7}"
# The CPU the pinned runs share with the Wine server.
cpu="${FETCH_BENCH_CPU:-$(bench_idlest_cpu)}"

bench_build_windows pagewisp-fetch pagewisp-fetch-floor
fetch="$bench_win/pagewisp-fetch.exe"
floor="$bench_win/pagewisp-fetch-floor.exe"

site="$(pwd)/site"
mkdir -p "$site"
python3 "$source_root/bench/site.py" text "$site/big.txt"
python3 "$source_root/bench/site.py" page "$site/page.html"
bench_serve_folder "$site"
port="$bench_port"

# The native HTML document path's rate for 1 MB, from bench_html when it
# was built beside this benchmark (or given as HTML_MB_S).
html_mb_s="${HTML_MB_S:-}"
html_bench="$(pwd)/../html/bench_html"
if [ -z "$html_mb_s" ] && [ -x "$html_bench" ]; then
  html_mb_s="$(cd "$(dirname "$html_bench")" && ./bench_html | awk '$1 == "1" && $2 == "MB" { print $3 }')"
fi

# Where a run's output goes. For an HTML page the program writes the page's
# text (850 KB) to standard output while its load is timed, into a pipe
# that holds 64 KB: a slow reader of that pipe holds the program's writes
# up. cat drains it in large reads into a file; reading the output through
# the shell's command substitution and tr (8 KB reads, about 200 MB/s)
# added up to several milliseconds that were the reader's, not the
# program's.
output_file="$(pwd)/fetch-output.txt"

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }

# One run of a program for a URL: its load time in microseconds.
program_run_us() {  # pin program url
  local pin="$1" program="$2" url="$3"
  local run=(wine)
  [ -n "$pin" ] && run=(taskset -c "$pin" wine)
  local arguments=()
  [ "$program" = "$fetch" ] && arguments=(--timeout 300 --time)
  "${run[@]}" "$program" "${arguments[@]}" "$url" 2>/dev/null | cat >"$output_file" || true
  tr -d '\r' <"$output_file" | sed -n 's/^load-time-us=\([0-9]*\).*/\1/p'
}

# Runs the floor and the program in turns and sets floor_s and fetch_s to
# their median load times in seconds.
floor_and_fetch_seconds() {  # pin url
  local floor_us=() fetch_us=()
  for _ in $(seq "$runs"); do
    floor_us+=("$(program_run_us "$1" "$floor" "$2")")
    fetch_us+=("$(program_run_us "$1" "$fetch" "$2")")
  done
  floor_s="$(printf '%s\n' "${floor_us[@]}" | median | awk '{ printf "%.4f\n", $1 / 1e6 }')"
  fetch_s="$(printf '%s\n' "${fetch_us[@]}" | median | awk '{ printf "%.4f\n", $1 / 1e6 }')"
}

curl_seconds() {
  local url="$1" times=()
  for _ in $(seq "$runs"); do
    times+=("$(curl -s -o /dev/null -w '%{time_total}' "$url")")
  done
  printf '%s\n' "${times[@]}" | median
}

echo "median of $runs runs; pinned: the Wine server and the program on CPU $cpu; html path: ${html_mb_s:-?} MB/s (bench_html, 1 MB)"
printf '%-16s %-8s %9s %9s %9s %9s %9s  %s\n' body cpu floor_s fetch_s curl_s base_s ratio goal
for pin in "$cpu" ""; do
  bench_wine_server "$pin"
  for name in big.txt page.html; do
    url="http://127.0.0.1:$port/$name"
    bytes=$(stat -c %s "$site/$name")
    floor_and_fetch_seconds "$pin" "$url"
    curl_s="$(curl_seconds "$url")"
    if [ -z "$floor_s" ] || [ -z "$fetch_s" ]; then
      echo "$name: no figures" >&2
      exit 1
    fi
    python3 - "$name" "$bytes" "${pin:-free}" "$floor_s" "$fetch_s" "$curl_s" "${html_mb_s:-0}" <<'PY'
import sys
name, size, cpu = sys.argv[1], int(sys.argv[2]), sys.argv[3]
floor_s, fetch_s, curl_s, html_mb_s = (float(value) for value in sys.argv[4:8])
html = name.endswith(".html")
# The HTML page's base adds the native document path's time for its bytes.
base_s = floor_s + (size / 1e6 / html_mb_s if html and html_mb_s > 0 else 0.0)
ratio = fetch_s / base_s
kind = "text/html 1MB" if html else "text/plain 10MB"
missing = html and html_mb_s <= 0
print("%-16s %-8s %9.4f %9.4f %9.4f %9.4f %9.2f  <= 1.5 %s" % (kind, cpu if cpu == "free" else "cpu " + cpu,
      floor_s, fetch_s, curl_s, base_s, ratio, "?" if missing else ("met" if ratio <= 1.5 else "missed")))
if not missing:
    sys.path.insert(0, "@PROJECT_SOURCE_DIR@/bench")
    from verdict import verdict
    verdict("fetch text/html 1 MB, to its base" if html else "fetch text/plain 10 MB, to its floor",
            "free" if cpu == "free" else "pinned", "%.2f" % ratio, "<=", 1.5, "x")
PY
  done
done
