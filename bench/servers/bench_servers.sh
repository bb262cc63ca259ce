#!/usr/bin/env bash
# Load times under Wine of a 1 MB HTML page from nginx, Apache and lighttpd,
# each at its default settings (keep-alive and its idle timeout included),
# on a loopback port of its own. Two figures per server, both timed inside
# pagewisp-fetch from doc_start_load: the load's end ("load complete") and
# the delivery of the body's last piece; their difference is how long the
# load went on once the body was there. Each is the median of several runs,
# first with the Wine server and the program pinned to one CPU, then
# unpinned. SERVERS_BENCH_FETCH names another pagewisp-fetch.exe to time
# (an older build, for a before-and-after comparison; older builds print
# no body time).
set -euo pipefail
source_root="@PROJECT_SOURCE_DIR@"
source "$source_root/bench/wine_bench.sh"
runs="${SERVERS_BENCH_RUNS:-5}"
cpu="${SERVERS_BENCH_CPU:-$(bench_idlest_cpu)}"

bench_build_windows pagewisp-fetch
fetch="${SERVERS_BENCH_FETCH:-$bench_win/pagewisp-fetch.exe}"

work="$(pwd)/work"
site="$work/site"
mkdir -p "$site"
python3 "$source_root/bench/site.py" page "$site/page.html"

server_pids=()
stop_servers() { for pid in "${server_pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap stop_servers EXIT

# Starts one server with web_servers.py and sets server_port.
start_server() {  # name
  local port_file="$work/$1.port"
  rm -f "$port_file"
  python3 "$source_root/tests/http/web_servers.py" serve "$1" "$site" "$work" >"$port_file" 2>"$work/$1.err" &
  server_pids+=($!)
  for _ in $(seq 100); do [ -s "$port_file" ] && break; sleep 0.1; done
  server_port="$(cat "$port_file")"
  [ -n "$server_port" ] || { echo "$1 did not start:" >&2; cat "$work/$1.err" >&2; exit 1; }
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) printf "%.4f\n", v[int((NR + 1) / 2)] / 1e6; else print "-" }'; }

# Prints "load_s body_s" (medians) for a URL.
timed_loads() {  # pin url
  local pin="$1" url="$2" out loads=() bodies=()
  local run=(wine)
  [ -n "$pin" ] && run=(taskset -c "$pin" wine)
  for _ in $(seq "$runs"); do
    out="$("${run[@]}" "$fetch" --timeout 300 --time "$url" 2>/dev/null | tr -d '\r' || true)"
    loads+=("$(sed -n 's/^load-time-us=\([0-9]*\).*/\1/p' <<<"$out")")
    bodies+=("$(sed -n 's/^last-body-piece-us=\([0-9]*\).*/\1/p' <<<"$out")")
  done
  echo "$(printf '%s\n' "${loads[@]}" | grep . | median) $(printf '%s\n' "${bodies[@]}" | grep . | median)"
}

declare -A ports
for name in nginx apache lighttpd; do
  start_server "$name"
  ports[$name]="$server_port"
done

echo "median of $runs runs of a 1 MB HTML page; pinned: the Wine server and the program on CPU $cpu"
printf '%-10s %-8s %12s %12s %10s\n' server cpu last_body_s complete_s after_s
for pin in "$cpu" ""; do
  bench_wine_server "$pin"
  for name in nginx apache lighttpd; do
    read -r load_s body_s <<<"$(timed_loads "$pin" "http://127.0.0.1:${ports[$name]}/page.html")"
    after_s="-"
    [ "$body_s" != "-" ] && [ "$load_s" != "-" ] && after_s="$(awk -v a="$load_s" -v b="$body_s" 'BEGIN { printf "%.4f", a - b }')"
    printf '%-10s %-8s %12s %12s %10s\n' "$name" "$([ -n "$pin" ] && echo "cpu $pin" || echo free)" "$body_s" "$load_s" "$after_s"
  done
done
bench_wine_server_stop
