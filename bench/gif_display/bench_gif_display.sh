#!/usr/bin/env bash
# The image view's cost under Wine, best of several runs each:
#   decode      one decode of the whole file into the view's bitmap
#   fetch       the load of the file from a local server sending 4 KB pieces,
#               stored and decoded with no view; the pieces follow each other
#               after 1 ms (the loop is then never idle during the load, so
#               the window repaints only at its end) and after 10 ms (about
#               one repaint per piece)
#   display     the same load shown in a window, from the load's start to the
#               first paint from the view's bitmap; rows go to the bitmap as
#               whole device-independent rows
#   per-pixel   the same with every pixel set through the platform, one
#               nearest-colour lookup each
#   per piece   the repaints by decoding that the file would cause if every
#               4 KB piece arrived on its own and the window repainted after
#               each (the worst case: each decodes all bytes stored so far),
#               summed; added to the fetch alone
# Goal: display <= 3 x (fetch + decode), the repaint after every piece
# included. Every figure is taken pinned (the Wine server and the program on
# one CPU), then free.
set -euo pipefail
source_root="@PROJECT_SOURCE_DIR@"
source "$source_root/bench/wine_bench.sh"
runs="${GIF_DISPLAY_BENCH_RUNS:-3}"
cpu="${GIF_DISPLAY_BENCH_CPU:-$(bench_idlest_cpu)}"

bench_build_windows pagewisp-gif-bench
bench="$bench_win/pagewisp-gif-bench.exe"

image="$(pwd)/big.gif"
if [ ! -f "$image" ]; then
  convert -seed 7 -size 1000x1000 plasma:fractal -attenuate 2.5 +noise Gaussian -colors 256 "$image"
fi

port_file="$(mktemp)"
python3 - "$image" "$port_file" <<'PY' &
import http.server, socket, sys, time
body = open(sys.argv[1], "rb").read()
class Trickle(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    def do_GET(self):
        pause = float(self.path.partition("pause=")[2] or "0.001")
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.send_response(200)
        self.send_header("Content-Type", "image/gif")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.flush()
        for at in range(0, len(body), 4096):
            self.wfile.write(body[at:at + 4096])
            self.wfile.flush()
            time.sleep(pause)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Trickle)
open(sys.argv[2], "w").write(str(server.server_address[1]))
server.serve_forever()
PY
server=$!
trap 'kill $server 2>/dev/null; rm -f "$port_file"' EXIT
for _ in $(seq 50); do [ -s "$port_file" ] && break; sleep 0.1; done
base="http://127.0.0.1:$(cat "$port_file")/big.gif"

cd "$bench_win"

# Best of the runs: the line "NAME-us=N paints=N decodes=N ..." with the
# smallest N.
best() {
  local name="$1"; shift
  for _ in $(seq "$runs"); do
    "${run[@]}" "$bench" "$@" 2>/dev/null | tr -d '\r' | grep "^$name-us=" || true
  done | sort -t= -k2 -n | head -n 1
}

echo "pinned: the Wine server and the program on CPU $cpu"
for pin in "$cpu" ""; do
bench_wine_server "$pin"
run=(wine)
[ -n "$pin" ] && run=(taskset -c "$pin" wine)
file="$(winepath -w "$image" 2>/dev/null || echo "$image")"
decode="$(best decode --decode "$file")"
decode_per_pixel="$(best decode --decode "$file" --per-pixel)"
lines=()
for pause in 0.001 0.01; do
  url="$base?pause=$pause"
  lines+=("$pause" "$(best fetch --fetch "$url")" "$(best display --display "$url")"
          "$(best display --display "$url" --per-pixel)")
done
# The worst case once each: it takes long with the per-pixel route.
saved_runs="$runs"
runs=1
each_piece="$(best per-piece --repaint-per-piece "$file")"
each_piece_pp="$(best per-piece --repaint-per-piece "$file" --per-pixel)"
runs="$saved_runs"

python3 - "${pin:-free}" "$(stat -c %s "$image")" "$decode" "$decode_per_pixel" "$each_piece" "$each_piece_pp" "${lines[@]}" <<'PY'
import sys
cpu = sys.argv.pop(1)
size = int(sys.argv[1])
def fields(line):
    if not line:
        sys.exit("pagewisp-gif-bench gave no figures")
    return dict(part.split("=") for part in line.split())
us = lambda f: float(next(v for k, v in f.items() if k.endswith("-us")))
decode, decode_pp = fields(sys.argv[2]), fields(sys.argv[3])
print("%s: 1000 x 1000, 256 colours, %d bytes; one decode: rows %.3f s, per pixel %.3f s (%.2f x)"
      % (cpu, size, us(decode) / 1e6, us(decode_pp) / 1e6, us(decode_pp) / us(decode)))
print("%-9s %-22s %9s %7s %8s %16s %6s" % ("pieces", "run", "seconds", "paints", "decodes", "/(fetch+decode)", "goal"))
rest = sys.argv[6:]
for at in range(0, len(rest), 4):
    pause = float(rest[at])
    fetch, display, per_pixel = (fields(line) for line in rest[at + 1:at + 4])
    budget = us(fetch) + us(decode)
    label = "%g ms" % (pause * 1000)
    for name, f in (("fetch alone", fetch), ("display (rows)", display), ("display (per pixel)", per_pixel)):
        ratio = us(f) / budget
        goal = "" if f is fetch else ("met" if ratio <= 3 else "missed")
        print("%-9s %-22s %9.3f %7s %8s %16.2f %6s" % (label, name, us(f) / 1e6, f.get("paints", "-"),
                                                      f.get("decodes", "-"), ratio, goal))
    if at == 0:
        for name, line in (("fetch + per piece (rows)", sys.argv[4]), ("fetch + per piece (px)", sys.argv[5])):
            f = fields(line)
            total = us(fetch) + us(f)
            ratio = total / budget
            print("%-9s %-22s %9.3f %7s %8s %16.2f %6s" % (label, name, total / 1e6, f.get("paints", "-"),
                                                          f.get("decodes", "-"), ratio, "met" if ratio <= 3 else "missed"))
PY
done
bench_wine_server_stop
