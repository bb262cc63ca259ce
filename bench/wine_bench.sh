# Sourced by the benchmark scripts that time Windows programs under Wine:
# the Windows tree with the programs a benchmark needs, the CPU that pinned
# runs share with the Wine server, and the persistent Wine server, started
# pinned to that CPU or free. The sourcing script sets source_root (the
# source tree) first; the prefix is the build's own (scripts/wine-env.sh).

bench_top="${PW_BUILD_DIR:-build}"
bench_win="$source_root/$bench_top/win"

source "$source_root/scripts/wine-env.sh"

# Configures the Windows tree when it has not been, then builds the given
# targets in it.
bench_build_windows() {
  if [ ! -f "$bench_win/CMakeCache.txt" ]; then
    (cd "$source_root" && PW_BUILD_DIR="$bench_top" scripts/configure.sh >/dev/null)
  fi
  cmake --build "$bench_win" --target "$@" -j"$(nproc)" >/dev/null
}

# The idlest CPU over a second: other work may be pinned to any fixed
# choice, which would then give nonsense figures.
bench_idlest_cpu() {
  python3 - <<'PY'
import time
def sample():
    busy = {}
    for line in open("/proc/stat"):
        fields = line.split()
        if fields[0].startswith("cpu") and fields[0] != "cpu":
            values = [int(value) for value in fields[1:]]
            busy[fields[0][3:]] = (sum(values), values[3] + values[4])
    return busy
before = sample()
time.sleep(1)
after = sample()
def load(cpu):
    total = after[cpu][0] - before[cpu][0]
    return 1 - (after[cpu][1] - before[cpu][1]) / total if total else 1
print(min(after, key=load))
PY
}

# Restarts the prefix's persistent Wine server on the given CPU ("" for
# none) and brings Wine's background services up with it. Both are
# detached from our output, which they would otherwise keep open after the
# benchmark ends (a piped make bench would then wait forever). Tests must
# not run in the same build meanwhile: they share the server.
bench_wine_server() {
  pw_wine_prefix
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  local pin=()
  [ -n "$1" ] && pin=(taskset -c "$1")
  "${pin[@]}" wineserver -p </dev/null >/dev/null 2>&1
  "${pin[@]}" wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

# The prefix's persistent server goes; later Wine programs start their own.
bench_wine_server_stop() {
  wineserver -k 2>/dev/null || true
}

# Serves a folder from 127.0.0.1 with site.py (stopped when the script
# exits) and sets bench_port to its port.
bench_serve_folder() {
  local port_file
  port_file="$(mktemp)"
  python3 "$source_root/bench/site.py" serve "$1" "$port_file" &
  bench_site_server=$!
  trap 'kill $bench_site_server 2>/dev/null' EXIT
  for _ in $(seq 50); do [ -s "$port_file" ] && break; sleep 0.1; done
  bench_port="$(cat "$port_file")"
  rm -f "$port_file"
}
