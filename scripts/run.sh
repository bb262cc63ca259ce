#!/usr/bin/env bash
# make run: builds Page Wisp and starts it under Wine in its own prefix with
# the normal X11 driver. With a display it runs there until the user closes
# it. Without one, tools/desktop/demo.py runs it on a private Xvfb display
# inside a Wine virtual desktop and uses it as a user would: it opens a demo
# page and a demo GIF from a local server, splits a window, leaves a
# screenshot of every step under build/screenshots/ (the last one also as
# build/screenshot.png), closes the program with the frame's close box and
# prints what it wrote to its console.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

scripts/configure.sh >/dev/null
cmake --build build/win -j"$(nproc)" --target pagewisp pagewisp-windows >/dev/null

export WINEPREFIX="$root/build/wineprefix-run"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

if [ -z "${DISPLAY:-}" ]; then
  exec python3 tools/desktop/demo.py "$WINEPREFIX"
fi

source scripts/wine-prefix.sh
if ! pw_prefix_ready; then
  pw_prefix_new
  wineserver -w
  touch "$WINEPREFIX/.pagewisp-ready"
fi
pw_prefix_fonts
# The real display's own windows, not the virtual desktop the headless
# run leaves set in this prefix.
wine reg delete 'HKCU\Software\Wine\Explorer' /v Desktop /f >/dev/null 2>&1 || true
exec wine "$root/build/win/pagewisp.exe"
