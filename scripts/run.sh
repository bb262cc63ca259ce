#!/usr/bin/env bash
# make run: builds Page Wisp and starts it under Wine in its own prefix with
# the normal X11 driver. With a display it runs there until the user closes
# it. Without one it runs inside a Wine virtual desktop on a private Xvfb
# display, takes a screenshot of the frame, closes the program the way a
# user would and prints what it wrote to its console.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

scripts/configure.sh >/dev/null
cmake --build build/win -j"$(nproc)" --target pagewisp pagewisp-wait-window >/dev/null

export WINEPREFIX="$root/build/wineprefix-run"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
program="$root/build/win/pagewisp.exe"
source scripts/wine-prefix.sh

prepare_prefix() {
  if [ ! -f "$WINEPREFIX/.pagewisp-ready" ]; then
    pw_prefix_new
    wineserver -w
    touch "$WINEPREFIX/.pagewisp-ready"
  fi
  pw_prefix_fonts
}

# Wine's default desktop: the real display's own windows, or one virtual
# desktop window that draws the captions itself (no window manager needed).
use_virtual_desktop() {
  if [ "$1" = yes ]; then
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
  else
    wine reg delete 'HKCU\Software\Wine\Explorer' /v Desktop /f >/dev/null 2>&1 || true
  fi
}

if [ -n "${DISPLAY:-}" ]; then
  prepare_prefix
  use_virtual_desktop no
  exec wine "$program"
fi

# A display number nobody uses.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
  display=$((display + 1))
done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
console="$root/build/run-console.txt"
cleanup() {
  wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=":$display"
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done

prepare_prefix
use_virtual_desktop yes
wine "$program" >"$console" 2>&1 </dev/null &
program_job=$!

if ! wine "$root/build/win/pagewisp-wait-window.exe" pagewispframe 60 </dev/null; then
  echo "the frame window did not appear" >&2
  cat "$console"
  exit 1
fi
# The trace window opens by itself right after the frame.
wine "$root/build/win/pagewisp-wait-window.exe" pagewispchild 30 </dev/null || true
sleep 1  # let the frame, its menu bar and the trace window paint
screenshot="$root/build/screenshot.png"
import -window root "$screenshot"

# A close request to the frame, as the close box would send: the normal
# shutdown and the leak check run.
wine taskkill /IM pagewisp.exe >/dev/null 2>&1 </dev/null || true
for _ in $(seq 100); do
  kill -0 "$program_job" 2>/dev/null || break
  sleep 0.1
done

echo "---- console output of Page Wisp"
cat "$console"
echo "---- screenshot: $screenshot"
