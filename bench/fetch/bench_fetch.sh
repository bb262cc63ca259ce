#!/usr/bin/env bash
# Throughput of pagewisp-fetch under Wine (timed inside the program, from
# doc_start_load to the end of the load) beside curl's transfer time for the
# same URLs and the time of the capture file's open-append-close cycles
# alone (the same number of cycles with the same piece sizes, replayed by
# the program after the load). Goal: fetch <= 1.5 x (capture + curl).
set -euo pipefail
source_root="@PROJECT_SOURCE_DIR@"
top="${PW_BUILD_DIR:-build}"
win="$source_root/$top/win"
runs="${FETCH_BENCH_RUNS:-3}"

if [ ! -f "$win/CMakeCache.txt" ]; then
  (cd "$source_root" && PW_BUILD_DIR="$top" scripts/configure.sh >/dev/null)
fi
cmake --build "$win" --target pagewisp-fetch -j"$(nproc)" >/dev/null
fetch="$win/pagewisp-fetch.exe"

site="$(pwd)/site"
mkdir -p "$site"
python3 "$source_root/bench/site.py" text "$site/big.txt"
python3 "$source_root/bench/site.py" page "$site/page.html"

port_file="$(mktemp)"
python3 "$source_root/bench/site.py" serve "$site" "$port_file" &
server=$!
trap 'kill $server 2>/dev/null; rm -f "$port_file"' EXIT
for _ in $(seq 50); do [ -s "$port_file" ] && break; sleep 0.1; done
port="$(cat "$port_file")"

source "$source_root/scripts/wine-env.sh"
# The persistent server must not keep our output open. Starting it answers
# an error when one runs already.
pw_wine_start </dev/null >/dev/null 2>&1 || true

best() { sort -n | head -n 1; }

printf '%-16s %10s %10s %9s %10s %12s %9s %7s\n' body bytes fetch_s MB/s curl_s capture_s ratio goal
for name in big.txt page.html; do
  url="http://127.0.0.1:$port/$name"
  bytes=$(stat -c %s "$site/$name")
  fetch_us=() capture_us=() curl_s=()
  for _ in $(seq "$runs"); do
    out="$(wine "$fetch" --timeout 300 --time --replay-capture "$url" 2>/dev/null | tr -d '\r' || true)"
    fetch_us+=("$(sed -n 's/^load-time-us=\([0-9]*\).*/\1/p' <<<"$out")")
    capture_us+=("$(sed -n 's/^capture-append-us=\([0-9]*\).*/\1/p' <<<"$out")")
    curl_s+=("$(curl -s -o /dev/null -w '%{time_total}' "$url")")
  done
  f=$(printf '%s\n' "${fetch_us[@]}" | best)
  c=$(printf '%s\n' "${capture_us[@]}" | best)
  k=$(printf '%s\n' "${curl_s[@]}" | best)
  if [ -z "$f" ] || [ -z "$c" ]; then
    echo "$name: pagewisp-fetch gave no figures" >&2
    exit 1
  fi
  python3 - "$name" "$bytes" "$f" "$c" "$k" <<'PY'
import sys
name, size, fetch_us, capture_us, curl_s = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
fetch_s, capture_s = fetch_us / 1e6, capture_us / 1e6
ratio = fetch_s / (capture_s + curl_s)
kind = "text/plain 10MB" if name.endswith(".txt") else "text/html 1MB"
print("%-16s %10d %10.3f %9.2f %10.4f %12.3f %9.2f %7s" % (kind, size, fetch_s, size / fetch_s / 1e6, curl_s,
                                                       capture_s, ratio, "met" if ratio <= 1.5 else "missed"))
PY
done
